import { expect, it } from "vitest";
import { formatDuration } from "./formatDuration";
import { shortArtist, shortTitle } from "./NowPlayingHeader";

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

// Lengths are counted as received: with the leading blank, in UTF-16 code units.
it.each<[string, (text: string) => string, string, string]>([
  ["a title of 30", shortTitle, letters(30), letters(30)],
  ["a title of 31", shortTitle, letters(31), letters(27) + "..."],
  ["a title of 30 with its blank", shortTitle, " " + letters(29), letters(29)],
  ["a title of 31 with its blank", shortTitle, " " + letters(30), letters(26) + "..."],
  ["an artist of 32", shortArtist, letters(32), letters(32)],
  ["an artist of 33", shortArtist, letters(33), letters(27) + "..."],
  ["an artist of 33 code units", shortArtist, "\u{1F3B5}" + letters(31), "\u{1F3B5}" + letters(25) + "..."],
  ["an empty title", shortTitle, "", ""],
])("%s", (_name, shorten, text, shown) => {
  expect(shorten(text)).toBe(shown);
});
