// Operations on the page's own window; the host never lets a page reach another.
import { invoke, invokeFor } from "./transport";

export function label(): Promise<string> {
  return invokeFor("string", "window.label");
}

export async function show(): Promise<void> {
  await invoke("window.show");
}

export async function hide(): Promise<void> {
  await invoke("window.hide");
}

export async function setFocus(): Promise<void> {
  await invoke("window.setFocus");
}

/** With ignore true, clicks fall through the window to whatever lies below. */
export async function setIgnoreCursorEvents(ignore: boolean): Promise<void> {
  await invoke("window.setIgnoreCursorEvents", { ignore });
}

export async function startDragging(): Promise<void> {
  await invoke("window.startDragging");
}
