// The user's preferences, kept by the host in "prefs.conf": asked for once, then pushed to
// every page on each change, whichever page made it.
import { pushedValues } from "./follow";
import { invoke } from "./transport";

export type PlayerChoice = "spotify" | "playing";

/** The bubble's side in pixels: small, medium (the default) and large. */
export const bubbleSizes = [60, 75, 96] as const;
export type BubbleSize = (typeof bubbleSizes)[number];

export type Prefs = {
  /** "spotify": the Spotify app; "playing": whichever player started playing last. */
  player: PlayerChoice;
  hideWhenIdle: boolean;
  scrollVolume: boolean;
  /** The accelerator that expands the widget. */
  shortcut: string;
  bubbleSize: BubbleSize;
};

/** What a page works with until the host's answer comes: the widget as it is without them. */
export const defaultPrefs: Prefs = {
  player: "spotify",
  hideWhenIdle: false,
  scrollVolume: true,
  shortcut: "CommandOrControl+Shift+Space",
  bubbleSize: 75,
};

/** The preferences, when the value is shaped like them. */
export function asPrefs(value: unknown): Prefs | null {
  if (typeof value !== "object" || value === null) return null;
  const p = value as Record<string, unknown>;
  if (p.player !== "spotify" && p.player !== "playing") return null;
  if (typeof p.hideWhenIdle !== "boolean" || typeof p.scrollVolume !== "boolean") return null;
  if (typeof p.shortcut !== "string") return null;
  const bubbleSize = bubbleSizes.find((size) => size === p.bubbleSize);
  if (bubbleSize === undefined) return null;
  return { player: p.player, hideWhenIdle: p.hideWhenIdle, scrollVolume: p.scrollVolume, shortcut: p.shortcut, bubbleSize };
}

/** Calls receiver with every change the host pushes; the returned function stops it. */
export const onPrefs = pushedValues("prefs", (message) => asPrefs(message.prefs));

export async function getPrefs(): Promise<Prefs> {
  const prefs = asPrefs(await invoke("prefs.get"));
  if (!prefs) throw new Error("malformed reply to prefs.get");
  return prefs;
}

/**
 * Stores one choice; it takes effect in every page at once. A new shortcut is stored only once
 * the desktop has given it, else this rejects with the reason and the old one stays.
 */
export async function setPref<K extends keyof Prefs>(key: K, value: Prefs[K]): Promise<Prefs> {
  const prefs = asPrefs(await invoke("prefs.set", { key, value }));
  if (!prefs) throw new Error("malformed reply to prefs.set");
  return prefs;
}
