import { invoke } from "./transport";

export type Position = "TopRight" | "Center";

/** Moves the page's window to a named place in its monitor's work area. */
export async function moveWindow(position: Position): Promise<void> {
  await invoke("positioner.moveWindow", { position });
}

/** Forgets where the user put the bubble: every window moved to the top right is there again. */
export async function resetPlace(): Promise<void> {
  await invoke("positioner.resetPlace");
}
