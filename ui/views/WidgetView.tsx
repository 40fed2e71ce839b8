export type WidgetViewProps = {
  /** Fetches and stores a fresh token for the current install hash; never fails. */
  localInitData: () => Promise<void>;
};

export function WidgetView(_props: WidgetViewProps) {
  return <div data-view="widget">WidgetView</div>;
}
