import { describe, expect, it } from "vitest";
import { parseNowPlaying, parseTimestamp } from "./parse";

describe("parseNowPlaying", () => {
  it.each([
    {
      line: "Some Artist;, https://i.scdn.co/image/ab67;, spotify:track:4uLU6hMC;, false;, true;, playing;, Some Title",
      want: {
        artist: "Some Artist",
        album: " https://i.scdn.co/image/ab67",
        uri: " spotify:track:4uLU6hMC",
        repeat: " false",
        shuffle: " true",
        state: " playing",
        name: " Some Title",
      },
    },
    {
      // ";," inside the artist shifts every later field; the title's tail is lost.
      line: "AC;, DC;, art;, id;, false;, false;, paused;, Title",
      want: {
        artist: "AC",
        album: " DC",
        uri: " art",
        repeat: " id",
        shuffle: " false",
        state: " false",
        name: " paused",
      },
    },
    {
      line: "Only Artist;, art",
      want: { artist: "Only Artist", album: " art", uri: "", repeat: "", shuffle: "", state: "", name: "" },
    },
    {
      line: "",
      want: { artist: "", album: "", uri: "", repeat: "", shuffle: "", state: "", name: "" },
    },
    {
      line: "  a ;,b;,c;,d;,e;,f;,g;,h;,i",
      want: { artist: "  a ", album: "b", uri: "c", repeat: "d", shuffle: "e", state: "f", name: "g" },
    },
  ])("$line", ({ line, want }) => {
    expect(parseNowPlaying(line)).toEqual(want);
  });
});

describe("parseTimestamp", () => {
  it.each([
    { line: "42, ,, 215", want: { currentPos: 42, totalDuration: 215 } },
    { line: "7.9, ,, 215", want: { currentPos: 7, totalDuration: 215 } },
    { line: "  0, ,, 3600  ", want: { currentPos: 0, totalDuration: 3600 } },
    { line: "-3, ,, 215", want: { currentPos: -3, totalDuration: 215 } },
    { line: "-0.4, ,, 10", want: { currentPos: 0, totalDuration: 10 } },
    { line: ".5, ,, 10.99", want: { currentPos: 0, totalDuration: 10 } },
    { line: "1, 2, 3", want: { currentPos: 1, totalDuration: 2 } },
    // Pieces that are not plain decimals as a whole are dropped, not half-read.
    { line: "4 2, abc, 12x, 0x10, 1e3, Infinity, 8, 9", want: { currentPos: 8, totalDuration: 9 } },
  ])("$line", ({ line, want }) => {
    expect(parseTimestamp(line)).toEqual(want);
  });

  it.each(["12", "", " , ,, ", "abc, ,, 215", "42, ,, -", "1e3, ,, 215"])(
    "%j holds fewer than two numbers",
    (line) => {
      expect(() => parseTimestamp(line)).toThrow(new Error("Unexpected output from AppleScript."));
    },
  );
});
