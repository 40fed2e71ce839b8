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

export type Region = { x: number; y: number; width: number; height: number };

/** While clicks do not fall through, the window takes them only inside region (window pixels). */
export async function setInputRegion(region: Region): Promise<void> {
  await invoke("window.setInputRegion", region);
}

/** A move by the user begins: moveBy then counts from where the window stands now. */
export async function beginMove(): Promise<void> {
  await invoke("window.beginMove");
}

/** The window that far (screen pixels) from where it stood at beginMove, kept on its monitor. */
export async function moveBy(dx: number, dy: number): Promise<void> {
  await invoke("window.moveBy", { dx: Math.round(dx), dy: Math.round(dy) });
}

/** The move ends; its place is kept for this monitor. */
export async function endMove(): Promise<void> {
  await invoke("window.endMove");
}
