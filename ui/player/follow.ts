// The views' road to what plays: the host's record, asked for once as a view starts and then
// followed through the host's pushes. No timer runs for it.
import { follow } from "../host/follow";
import { onPlayerRecord, watchPlayer, type PlayerRecord } from "../host/player";
import type { PlayerTimestamp } from "./parse";

export type { PlayerRecord } from "../host/player";

/**
 * Calls onRecord with the record as it stands, then with every change; the returned function
 * stops. A push that overtakes the first answer wins over it: it is the newer record.
 */
export function followPlayer(onRecord: (record: PlayerRecord) => void): () => void {
  return follow(watchPlayer, onPlayerRecord, onRecord);
}

// As the player's scripting turns seconds into whole ones: halves to even.
function asInteger(seconds: number): number {
  const floor = Math.floor(seconds);
  const fraction = seconds - floor;
  if (fraction !== 0.5) return Math.round(seconds);
  return floor % 2 === 0 ? floor : floor + 1;
}

/** Position and duration at `now` (ms since the epoch), as the timestamp read would give them. */
export function timestampAt(record: PlayerRecord, now: number): PlayerTimestamp | null {
  if (record.position === null || record.duration === null) return null;
  const moved = record.rate > 0 ? (Math.max(0, now - record.at) / 1000) * record.rate : 0;
  let position = record.position + moved;
  // A playing clock stops at the end of the track; the player moves on with a new record.
  if (moved > 0 && record.duration > 0) position = Math.min(position, Math.max(record.position, record.duration));
  return { currentPos: asInteger(position), totalDuration: asInteger(record.duration) };
}
