// Reads the lines that the player's scripts print.
import type { TrackFields } from "../host/player";

/** The now-playing read's seven fields: the same as the host's record of the player holds. */
export type NowPlaying = TrackFields;

export type PlayerTimestamp = { currentPos: number; totalDuration: number };

export const emptyNowPlaying: NowPlaying = {
  artist: "",
  album: "",
  uri: "",
  repeat: "",
  shuffle: "",
  state: "",
  name: "",
};

// The script joins its fields with ";" and the runner prints the list with
// ", " between items, so fields end up separated by ";," and every field
// after the first keeps a leading blank.
export function parseNowPlaying(line: string): NowPlaying {
  const [artist = "", album = "", uri = "", repeat = "", shuffle = "", state = "", name = ""] =
    line.split(";,");
  return { artist, album, uri, repeat, shuffle, state, name };
}

export const unexpectedTimestamp = "Unexpected output from AppleScript.";

// A plain decimal numeral; the integer digits are kept apart so the whole
// number is read from them, cutting any fraction.
const numeral = /^([+-]?)(\d*)(?:\.\d*)?$/;

function wholeNumber(piece: string): number | null {
  const text = piece.trim();
  const match = numeral.exec(text);
  if (!match || !/\d/.test(text)) return null;
  const [, sign, whole] = match;
  // "+ 0" turns a negative zero ("-0.4") into 0.
  return Number(sign + (whole || "0")) + 0;
}

// The runner prints the script's three-item list (position, ",", duration)
// as e.g. "42, ,, 215": the comma item leaves blank pieces that are dropped.
export function parseTimestamp(line: string): PlayerTimestamp {
  const numbers = line
    .trim()
    .split(",")
    .map(wholeNumber)
    .filter((n): n is number => n !== null);
  if (numbers.length < 2) throw new Error(unexpectedTimestamp);
  return { currentPos: numbers[0], totalDuration: numbers[1] };
}
