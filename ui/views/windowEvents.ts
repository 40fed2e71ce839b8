// The two events by which the windows signal each other; the host delivers
// them to every window that listens, the sender's included.
import { emit, listen, type UnlistenFn } from "../host/events";

export const updateStateMini = "updateState:Mini";
export const updateStateWidget = "updateState:Widget";

export type MiniPayload = { trigger: string };
export type WidgetPayload = { isMiniActive: boolean };

/** The bubble was clicked, or the shortcut pressed: the widget should expand. */
export function emitMiniClick(): Promise<void> {
  return emit(updateStateMini, { trigger: "click" } satisfies MiniPayload);
}

/** The widget has collapsed. */
export function emitWidgetCollapsed(): Promise<void> {
  return emit(updateStateWidget, { isMiniActive: true } satisfies WidgetPayload);
}

/** Calls handler for "updateState:Mini" events whose trigger is "click", ignoring any other. */
export function listenMiniClick(handler: () => void): Promise<UnlistenFn> {
  return listen(updateStateMini, (payload) => {
    if ((payload as Partial<MiniPayload> | null)?.trigger === "click") handler();
  });
}

export const updateStateToggle = "updateState:Toggle";

/** The host asks the widget to expand or collapse (a start of the program with --toggle). */
export function listenToggle(handler: () => void): Promise<UnlistenFn> {
  return listen(updateStateToggle, () => handler());
}

export function listenWidgetState(handler: (payload: unknown) => void): Promise<UnlistenFn> {
  return listen(updateStateWidget, handler);
}
