import { expect, it } from "vitest";
import { formatDuration } from "./formatDuration";
import { shortArtist, shortTitle } from "./NowPlayingHeader";
import { rowArtist, rowTitle } from "./SearchRow";

it.each([
  [0, "0:00"],
  [59, "0:59"],
  [60, "1:00"],
  [75, "1:15"],
  [3725, "62:05"],
])("formatDuration(%i) is %s", (seconds, text) => {
  expect(formatDuration(seconds)).toBe(text);
});

const letters = (n: number) => "abcdefghijklmnopqrstuvwxyz0123456789".repeat(2).slice(0, n);

// Characters outside the basic plane are two code units: a cut never falls between them.
const loneHalf = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
const note = "\u{1F3B5}"; // musical note, an emoji
const ideograph = "\u{20000}"; // CJK Extension B

// Lengths are counted as received: with the leading blank, in UTF-16 code units.
it.each<[string, (text: string) => string, string, string]>([
  ["a title of 30", shortTitle, letters(30), letters(30)],
  ["a title of 31", shortTitle, letters(31), letters(27) + "..."],
  ["a title of 30 with its blank", shortTitle, " " + letters(29), letters(29)],
  ["a title of 31 with its blank", shortTitle, " " + letters(30), letters(26) + "..."],
  ["an artist of 32", shortArtist, letters(32), letters(32)],
  ["an artist of 33", shortArtist, letters(33), letters(27) + "..."],
  ["an artist of 33 code units", shortArtist, note + letters(31), note + letters(25) + "..."],
  ["an empty title", shortTitle, "", ""],
  ["a title whose 27th unit starts an emoji", shortTitle, letters(26) + note + letters(5), letters(26) + "..."],
  ["a title whose 27th and 28th units are an emoji", shortTitle, letters(25) + note + letters(5), letters(25) + note + "..."],
  ["an artist cut inside an ideograph", shortArtist, letters(26) + ideograph + letters(6), letters(26) + "..."],
  ["an artist of ideographs only", shortArtist, ideograph.repeat(17), ideograph.repeat(13) + "..."],
  ["a row title cut inside an emoji", rowTitle, letters(24) + note, letters(24) + "..."],
  ["a row artist cut inside an ideograph", rowArtist, letters(16) + ideograph + letters(3), letters(16) + "..."],
  ["a title of emoji whole up to 30 units", shortTitle, note.repeat(15), note.repeat(15)],
])("%s", (_name, shorten, text, shown) => {
  const cut = shorten(text);
  expect(cut).toBe(shown);
  expect(loneHalf.test(cut)).toBe(false);
});
