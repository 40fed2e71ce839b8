// The host's record of the player: the page asks for it once, then the host pushes every
// change of it. Nothing crosses to the host while nothing changes.
import { pushedValues } from "./follow";
import { invoke } from "./transport";

/** The seven fields of the now-playing read, each after the first with its leading blank. */
export type TrackFields = {
  artist: string;
  album: string;
  uri: string;
  repeat: string;
  shuffle: string;
  state: string;
  name: string;
};

/**
 * What the page's reads would answer: null where a read would fail (no player, no current
 * track). The position, in seconds, was read at `at` (ms since the epoch) and moves at `rate`
 * from there (0 unless playing); `duration` is in seconds.
 */
export type PlayerRecord = {
  track: TrackFields | null;
  artwork: string | null;
  position: number | null;
  at: number;
  rate: number;
  duration: number | null;
  /** The player's own name ("Spotify", "mpv"); empty while none is known. */
  player: string;
  /** Whether the followed player is there at all. */
  running: boolean;
};

/** A player on the bus: its bus name without an instance suffix, and its own name for itself. */
export type PlayerEntry = { name: string; identity: string };

const trackKeys = ["artist", "album", "uri", "repeat", "shuffle", "state", "name"] as const;

const isNumberOrNull = (v: unknown) => v === null || (typeof v === "number" && Number.isFinite(v));

function isTrack(value: unknown): value is TrackFields {
  if (typeof value !== "object" || value === null) return false;
  return trackKeys.every((key) => typeof (value as Record<string, unknown>)[key] === "string");
}

/** The record, when the value is shaped like one. */
export function asPlayerRecord(value: unknown): PlayerRecord | null {
  if (typeof value !== "object" || value === null) return null;
  const r = value as Record<string, unknown>;
  if (r.track !== null && !isTrack(r.track)) return null;
  if (r.artwork !== null && typeof r.artwork !== "string") return null;
  if (!isNumberOrNull(r.position) || !isNumberOrNull(r.duration)) return null;
  if (typeof r.at !== "number" || typeof r.rate !== "number" || !Number.isFinite(r.rate)) return null;
  if (r.player !== undefined && typeof r.player !== "string") return null;
  if (r.running !== undefined && typeof r.running !== "boolean") return null;
  const track = r.track === null ? null : Object.fromEntries(trackKeys.map((k) => [k, (r.track as TrackFields)[k]]));
  return {
    track: track as TrackFields | null,
    artwork: r.artwork as string | null,
    position: r.position as number | null,
    at: r.at,
    rate: r.rate,
    duration: r.duration as number | null,
    player: typeof r.player === "string" ? r.player : "",
    running: r.running === true,
  };
}

/** Calls receiver with every record the host pushes; the returned function stops it. */
export const onPlayerRecord = pushedValues("player", (message) => asPlayerRecord(message.record));

/** Asks the host to push this page every change of the record; gives the record as it stands. */
export async function watchPlayer(): Promise<PlayerRecord> {
  const record = asPlayerRecord(await invoke("player.watch"));
  if (!record) throw new Error("malformed reply to player.watch");
  return record;
}

/** The players on the bus now, one entry for all instances of each, by their own names. */
export async function listPlayers(): Promise<PlayerEntry[]> {
  const list = await invoke("player.list");
  const isEntry = (e: unknown) =>
    typeof e === "object" && e !== null && typeof (e as PlayerEntry).name === "string" && typeof (e as PlayerEntry).identity === "string";
  if (!Array.isArray(list) || !list.every(isEntry)) throw new Error("malformed reply to player.list");
  return (list as PlayerEntry[]).map(({ name, identity }) => ({ name, identity }));
}

/**
 * Steps the followed player's volume by 5 % a step (negative: quieter); gives the new volume
 * (0 to 1; above 1 only where the player had it there), or null where the player allows no
 * change.
 */
export async function stepVolume(steps: number): Promise<number | null> {
  const volume = await invoke("player.volume", { steps });
  if (volume !== null && typeof volume !== "number") throw new Error("malformed reply to player.volume");
  return volume;
}
