// System-wide key combinations; the host pushes each press by its accelerator text.
import { invoke, invokeFor, onPush } from "./transport";

const handlers = new Map<string, () => void>();

onPush("shortcut", (message) => {
  if (typeof message.accelerator === "string") handlers.get(message.accelerator)?.();
});

export function isRegistered(accelerator: string): Promise<boolean> {
  return invokeFor("boolean", "shortcut.isRegistered", { accelerator });
}

export async function register(accelerator: string, handler: () => void): Promise<void> {
  const previous = handlers.get(accelerator);
  handlers.set(accelerator, handler);
  try {
    await invoke("shortcut.register", { accelerator });
  } catch (err) {
    if (previous) handlers.set(accelerator, previous);
    else handlers.delete(accelerator);
    throw err;
  }
}

/**
 * The host registered `accelerator` for this page itself (a new preferred shortcut, in place of
 * `replaced` when that one was registered): its presses now reach the handler.
 */
export function adopt(accelerator: string, handler: () => void, replaced?: string): void {
  if (replaced !== undefined) handlers.delete(replaced);
  handlers.set(accelerator, handler);
}

export async function unregisterAll(): Promise<void> {
  await invoke("shortcut.unregisterAll");
  handlers.clear();
}

/** The desktops whose keyboard settings the settings window explains. */
export type Desktop = "gnome" | "kde" | "sway" | "hyprland" | "other";
export type DesktopKeys = { desktop: Desktop; canAdd: boolean };
const desktops: readonly string[] = ["gnome", "kde", "sway", "hyprland", "other"];

/** The desktop, and whether addToDesktop can work there. */
export async function desktopKeys(): Promise<DesktopKeys> {
  const value = (await invoke("shortcut.desktop")) as Partial<DesktopKeys> | null;
  if (typeof value?.desktop !== "string" || !desktops.includes(value.desktop) || typeof value.canAdd !== "boolean")
    throw new Error("malformed reply to shortcut.desktop");
  return { desktop: value.desktop, canAdd: value.canAdd };
}

/** Puts a key running `lumabar --toggle` into the desktop's own keyboard settings. */
export async function addToDesktop(accelerator: string): Promise<void> {
  await invoke("shortcut.addToDesktop", { accelerator });
}
