import { describe, expect, it } from "vitest";
import { retryAfterMs, spotifyTrackUri } from "./library";

describe("retryAfterMs", () => {
  const now = Date.parse("2026-12-18T10:00:00Z");
  it.each([
    { header: "3", ms: 3000 },
    { header: " 0 ", ms: 0 },
    { header: "Fri, 18 Dec 2026 10:00:30 GMT", ms: 30_000 },
    { header: "Fri, 18 Dec 2026 09:59:00 GMT", ms: 0 },
    { header: "soon", ms: 1000 },
    { header: "-5", ms: 1000 },
    { header: null, ms: 1000 },
  ])("reads $header as $ms ms", ({ header, ms }) => {
    expect(retryAfterMs(header, now)).toBe(ms);
  });
});

describe("spotifyTrackUri", () => {
  it.each([
    { uri: " spotify:track:4uLU6hMCjMI75M1A2tKUQC", kept: "spotify:track:4uLU6hMCjMI75M1A2tKUQC" },
    { uri: "spotify:episode:4uLU6hMCjMI75M1A2tKUQC", kept: null },
    { uri: "spotify:local:Artist:Album:Title:215", kept: null },
    { uri: "/org/mpris/MediaPlayer2/Track/1", kept: null },
    { uri: "spotify:track:", kept: null },
    { uri: 'spotify:track:x" & (do it)', kept: null },
    { uri: "", kept: null },
  ])("keeps $uri as $kept", ({ uri, kept }) => {
    expect(spotifyTrackUri(uri)).toBe(kept);
  });
});
