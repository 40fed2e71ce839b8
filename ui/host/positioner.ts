import { invoke } from "./transport";

export type Position = "TopRight" | "Center";

/** Moves the page's window to a named place in its monitor's work area. */
export async function moveWindow(position: Position): Promise<void> {
  await invoke("positioner.moveWindow", { position });
}
