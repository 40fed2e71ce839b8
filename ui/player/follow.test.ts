import { describe, expect, it } from "vitest";
import { asPlayerRecord, type PlayerRecord } from "../host/player";
import { timestampAt } from "./follow";

const at = 1_700_000_000_000;
const record = (over: Partial<PlayerRecord> = {}): PlayerRecord => ({
  track: null,
  artwork: null,
  position: 42,
  at,
  rate: 1,
  duration: 215,
  player: "Spotify",
  running: true,
  ...over,
});

describe("timestampAt", () => {
  it.each<[string, Partial<PlayerRecord>, number, { currentPos: number; totalDuration: number } | null]>([
    ["at the reading", {}, at, { currentPos: 42, totalDuration: 215 }],
    ["2.4 s later, playing", {}, at + 2400, { currentPos: 44, totalDuration: 215 }],
    ["at double rate", { rate: 2 }, at + 3000, { currentPos: 48, totalDuration: 215 }],
    ["paused: the clock stands", { rate: 0 }, at + 60_000, { currentPos: 42, totalDuration: 215 }],
    ["a clock behind the reading does not run back", {}, at - 5000, { currentPos: 42, totalDuration: 215 }],
    ["stops at the end of the track", {}, at + 600_000, { currentPos: 215, totalDuration: 215 }],
    ["a duration of 0 does not stop it", { duration: 0 }, at + 3000, { currentPos: 45, totalDuration: 0 }],
    ["halves round to even, as the player's scripting does", { position: 42.5, duration: 215.5, rate: 0 }, at, { currentPos: 42, totalDuration: 216 }],
    ["no position: no timestamp", { position: null }, at, null],
    ["no duration: no timestamp", { duration: null }, at, null],
  ])("%s", (_name, over, now, want) => {
    expect(timestampAt(record(over), now)).toEqual(want);
  });
});

describe("asPlayerRecord", () => {
  const track = { artist: "A", album: " u", uri: " i", repeat: " false", shuffle: " false", state: " playing", name: " T" };

  it("takes a whole record and leaves out unknown keys", () => {
    expect(asPlayerRecord({ ...record({ track, artwork: "u" }), extra: 1 })).toEqual(record({ track, artwork: "u" }));
    expect(asPlayerRecord({ ...record({ track: { ...track, extra: "x" } as never }) })?.track).toEqual(track);
  });

  it("counts a record without running as no player there", () => {
    expect(asPlayerRecord({ ...record(), running: undefined })?.running).toBe(false);
  });

  it.each<[string, unknown]>([
    ["null", null],
    ["a text", "record"],
    ["a track missing a field", record({ track: { ...track, name: undefined } as never })],
    ["a track field not text", record({ track: { ...track, state: 1 } as never })],
    ["artwork not text", { ...record(), artwork: 5 }],
    ["position not a number", { ...record(), position: "42" }],
    ["an endless duration", { ...record(), duration: Infinity }],
    ["no time", { ...record(), at: undefined }],
    ["a rate that is no number", { ...record(), rate: NaN }],
    ["running that is no boolean", { ...record(), running: "yes" }],
  ])("refuses %s", (_name, value) => {
    expect(asPlayerRecord(value)).toBeNull();
  });
});
