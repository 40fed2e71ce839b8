export function MiniView() {
  return <div data-view="mini">MiniView</div>;
}
