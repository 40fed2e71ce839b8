// The user's preferences, kept by the host in "prefs.conf": asked for once, then pushed to
// every page on each change, whichever page made it.
import { pushedValues } from "./follow";
import { invoke } from "./transport";

/**
 * "spotify": the Spotify app; "playing": whichever player started playing last; or one player
 * by its bus name without an instance suffix ("org.mpris.MediaPlayer2.vlc").
 */
export type PlayerChoice = "spotify" | "playing" | `org.mpris.MediaPlayer2.${string}`;

const busNamePrefix = "org.mpris.MediaPlayer2.";

/** The bus name of a player chosen by name; null for Spotify's and for whichever plays. */
export function chosenPlayer(choice: PlayerChoice): string | null {
  return choice.startsWith(busNamePrefix) ? choice : null;
}

/** What a player chosen by name is called while it is not there to say: its name's last part. */
export const nameOfAbsent = (busName: string) => busName.slice(busName.lastIndexOf(".") + 1);

const isPlayerChoice = (value: unknown): value is PlayerChoice =>
  value === "spotify" ||
  value === "playing" ||
  (typeof value === "string" && value.startsWith(busNamePrefix) && value.length > busNamePrefix.length);

/** The bubble's side in pixels: small, medium (the default) and large. */
export const bubbleSizes = [60, 75, 96] as const;
export type BubbleSize = (typeof bubbleSizes)[number];

export type Prefs = {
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
  if (!isPlayerChoice(p.player)) return null;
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
