import { afterEach, expect, it, vi } from "vitest";
import { FakeHost } from "../host/fakeHost";
import { createPlayerBridge } from "./index";

let host: FakeHost;

afterEach(() => {
  host.uninstall();
  vi.restoreAllMocks();
});

it("runs the query through the host's named-command service by default", async () => {
  host = new FakeHost().commands(() => ({ line: "https://i.scdn.co/image/ab67" }));

  expect(await createPlayerBridge().getNowPlayingAlbumOnly()).toBe("https://i.scdn.co/image/ab67");
  expect(host.sent("command.spawn")).toEqual([
    {
      id: expect.any(Number),
      name: "get-track",
      args: ["-e", 'tell application "Spotify" to {artwork url of current track}'],
      sidecar: false,
    },
  ]);
});

it("fails with the host's refusal and frees the query for the next poll", async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  host = new FakeHost().refuse("command.spawn", "Scoped command get-track not found");
  const bridge = createPlayerBridge();

  await expect(bridge.getNowPlaying()).rejects.toThrow("Scoped command get-track not found");
  await expect(bridge.getNowPlaying()).rejects.toThrow("Scoped command get-track not found");
  expect(host.sent("command.spawn")).toHaveLength(2);
});
