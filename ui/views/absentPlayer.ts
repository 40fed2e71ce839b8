// A player the user chose by name shows that it is not running, rather than what another
// showed before it. Spotify's and whichever plays keep what they showed, as without the choice.
import { chosenPlayer, nameOfAbsent, type PlayerChoice } from "../host/prefs";
import type { PlayerRecord } from "../player";

export const notRunning = "Not running";

/** The chosen player's name while it is not running; null otherwise, or before any record. */
export function absentPlayer(choice: PlayerChoice, record: PlayerRecord | null): string | null {
  const name = chosenPlayer(choice);
  return name !== null && record !== null && !record.running ? nameOfAbsent(name) : null;
}
