import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PlayerBridge } from "./bridge";
import { FakeRunner } from "./fake-command";
import type { FakeCommand } from "./fake-command";

let runner: FakeRunner;
let bridge: PlayerBridge;
let log: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers();
  runner = new FakeRunner();
  bridge = new PlayerBridge(runner.create);
  log = vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

type Settled = { ok: true; value: unknown } | { ok: false; message: string };

function outcome(promise: Promise<unknown>): Promise<Settled> {
  return promise.then(
    (value) => ({ ok: true as const, value }),
    (err: Error) => ({ ok: false as const, message: err.message }),
  );
}

const tell = 'tell application "Spotify" to ';

describe("what each operation runs", () => {
  it.each<{ what: string; call: (b: PlayerBridge) => Promise<unknown>; name: string; script: string }>([
    {
      what: "getNowPlaying",
      call: (b) => b.getNowPlaying(),
      name: "get-track",
      script:
        'tell application "Spotify" to {artist of current track & ";", artwork url of current track & ";", id of current track & ";", repeating & ";", shuffling & ";", player state & ";", name of current track}',
    },
    {
      what: "getNowPlayingAlbumOnly",
      call: (b) => b.getNowPlayingAlbumOnly(),
      name: "get-track",
      script: 'tell application "Spotify" to {artwork url of current track}',
    },
    {
      what: "playTrack with a URI",
      call: (b) => b.playTrack("spotify:track:4uLU6hMCjMI75M1A2tKUQC"),
      name: "play",
      script: 'tell application "Spotify" to play track "spotify:track:4uLU6hMCjMI75M1A2tKUQC"',
    },
    { what: "playTrack with no URI", call: (b) => b.playTrack(), name: "play", script: tell + "play" },
    { what: "playTrack with an empty URI", call: (b) => b.playTrack(""), name: "play", script: tell + "play" },
    {
      what: "getTimestamp",
      call: (b) => b.getTimestamp(),
      name: "get-timestamp",
      script:
        'tell application "Spotify" to set currentSeconds to (player position as integer) & "," & ((duration of current track) / 1000 as integer)',
    },
    {
      what: "seekTo 53.75",
      call: (b) => b.seekTo(53.75),
      name: "get-timestamp",
      script: tell + "set player position to 53.75",
    },
    {
      what: "seekTo 1e21",
      call: (b) => b.seekTo(1e21),
      name: "get-timestamp",
      script: tell + "set player position to 1000000000000000000000",
    },
    {
      what: "seekTo 1e-7",
      call: (b) => b.seekTo(1e-7),
      name: "get-timestamp",
      script: tell + "set player position to 0.0000001",
    },
    {
      what: "shuffle",
      call: (b) => b.sendPlayerCommand("shuffle"),
      name: "get-timestamp",
      script: tell + "set shuffling to not shuffling",
    },
    {
      what: "repeat",
      call: (b) => b.sendPlayerCommand("repeat"),
      name: "get-timestamp",
      script: tell + "set repeating to (repeating is not true)",
    },
    { what: "previous", call: (b) => b.sendPlayerCommand("previous"), name: "get-timestamp", script: tell + "previous track" },
    { what: "next", call: (b) => b.sendPlayerCommand("next"), name: "get-timestamp", script: tell + "next track" },
    { what: "playpause", call: (b) => b.sendPlayerCommand("playpause"), name: "get-timestamp", script: tell + "playpause" },
    {
      what: "an unknown word",
      call: (b) => b.sendPlayerCommand("toString"),
      name: "get-timestamp",
      script: tell + "set shuffling to not shuffling",
    },
  ])("$what", async ({ call, name, script }) => {
    const done = outcome(call(bridge));
    expect(runner.commands).toHaveLength(1);
    expect(runner.last.name).toBe(name);
    expect(runner.last.args).toEqual(["-e", script]);
    expect(runner.last.spawned).toBe(true);
    runner.last.exit(0);
    await done;
  });
});

describe("how each operation settles", () => {
  const line = "Some Artist;, https://i.scdn.co/image/ab67;, spotify:track:4uLU6hMC;, false;, true;, playing;, Some Title";
  const empty = { artist: "", album: "", uri: "", repeat: "", shuffle: "", state: "", name: "" };
  const exit1 = "Command execution failed with code 1";
  const signal9 = "Command execution failed with code signal 9";
  const refusal = "Scoped command get-track not found";
  const ops = {
    getNowPlaying: (b: PlayerBridge) => b.getNowPlaying(),
    getNowPlayingAlbumOnly: (b: PlayerBridge) => b.getNowPlayingAlbumOnly(),
    playTrack: (b: PlayerBridge) => b.playTrack("spotify:track:1"),
    getTimestamp: (b: PlayerBridge) => b.getTimestamp(),
    seekTo: (b: PlayerBridge) => b.seekTo(12.5),
    "sendPlayerCommand next": (b: PlayerBridge) => b.sendPlayerCommand("next"),
  };
  type Op = keyof typeof ops;
  // "line:TEXT" prints TEXT then exits with 0; "exit:CODE", "signal:N", "error:TEXT" end the command.
  const play = (c: FakeCommand, on: string) => {
    const [kind, rest] = [on.slice(0, on.indexOf(":")), on.slice(on.indexOf(":") + 1)];
    if (kind === "line") (c.print(rest), c.exit(0));
    else if (kind === "exit") c.exit(rest === "null" ? null : Number(rest));
    else if (kind === "signal") c.exit(null, Number(rest));
    else c.fail(rest);
  };

  it.each<{ op: Op; on: string; want: Settled; logged?: string }>([
    { op: "getNowPlaying", on: "line:" + line, want: { ok: true, value: { artist: "Some Artist", album: " https://i.scdn.co/image/ab67", uri: " spotify:track:4uLU6hMC", repeat: " false", shuffle: " true", state: " playing", name: " Some Title" } } },
    { op: "getNowPlaying", on: "exit:0", want: { ok: true, value: empty } },
    { op: "getNowPlaying", on: "exit:1", want: { ok: false, message: exit1 }, logged: "error getNowPlaying" },
    { op: "getNowPlaying", on: "signal:9", want: { ok: false, message: signal9 }, logged: "error getNowPlaying" },
    { op: "getNowPlaying", on: "exit:null", want: { ok: false, message: "Command execution failed with code unknown" }, logged: "error getNowPlaying" },
    { op: "getNowPlaying", on: "error:pipe broke", want: { ok: false, message: "pipe broke" }, logged: "error getNowPlaying" },
    { op: "getNowPlaying", on: "refused", want: { ok: false, message: refusal }, logged: "error getNowPlaying" },
    { op: "getNowPlayingAlbumOnly", on: "line:" + "https://i.scdn.co/image/ab67", want: { ok: true, value: "https://i.scdn.co/image/ab67" } },
    { op: "getNowPlayingAlbumOnly", on: "exit:0", want: { ok: true, value: "" } },
    { op: "getNowPlayingAlbumOnly", on: "exit:1", want: { ok: false, message: exit1 }, logged: "error getNowPlayingAlbumOnly" },
    { op: "getNowPlayingAlbumOnly", on: "error:pipe broke", want: { ok: false, message: "pipe broke" }, logged: "error getNowPlayingAlbumOnly" },
    { op: "getNowPlayingAlbumOnly", on: "refused", want: { ok: false, message: refusal }, logged: "error getNowPlayingAlbumOnly" },
    { op: "playTrack", on: "line:" + "anything", want: { ok: true, value: undefined } },
    { op: "playTrack", on: "exit:0", want: { ok: true, value: undefined } },
    { op: "playTrack", on: "exit:1", want: { ok: false, message: exit1 } },
    { op: "playTrack", on: "error:pipe broke", want: { ok: false, message: "pipe broke" } },
    { op: "playTrack", on: "refused", want: { ok: false, message: refusal } },
    { op: "getTimestamp", on: "line:" + "42, ,, 215", want: { ok: true, value: { currentPos: 42, totalDuration: 215 } } },
    { op: "getTimestamp", on: "line:" + "12", want: { ok: false, message: "Unexpected output from AppleScript." } },
    { op: "getTimestamp", on: "exit:0", want: { ok: false, message: "Unexpected output from AppleScript." } },
    { op: "getTimestamp", on: "exit:1", want: { ok: false, message: exit1 } },
    { op: "getTimestamp", on: "signal:15", want: { ok: false, message: "Command execution failed with code signal 15" } },
    { op: "getTimestamp", on: "error:pipe broke", want: { ok: false, message: "pipe broke" } },
    { op: "seekTo", on: "line:" + "", want: { ok: true, value: undefined } },
    { op: "seekTo", on: "exit:0", want: { ok: true, value: undefined } },
    { op: "seekTo", on: "exit:2", want: { ok: false, message: "Command execution failed with code 2" } },
    { op: "seekTo", on: "refused", want: { ok: false, message: refusal } },
    { op: "sendPlayerCommand next", on: "exit:0", want: { ok: true, value: undefined } },
    { op: "sendPlayerCommand next", on: "exit:1", want: { ok: false, message: "Command next failed" } },
    { op: "sendPlayerCommand next", on: "signal:9", want: { ok: false, message: "Command next failed" } },
    { op: "sendPlayerCommand next", on: "error:pipe broke", want: { ok: false, message: "pipe broke" } },
  ])("$op on $on", async ({ op, on, want, logged }) => {
    if (on === "refused") runner.startFailure = refusal;
    const done = outcome(ops[op](bridge));
    if (on !== "refused") play(runner.last, on);
    expect(await done).toEqual(want);
    expect(log.mock.calls).toEqual(logged ? [[logged]] : []);
  });

  it.each<{ op: "getNowPlaying" | "getNowPlayingAlbumOnly"; value: unknown; end: string }>([
    { op: "getNowPlaying", value: { ...empty, artist: "Artist" }, end: "exit:1" },
    { op: "getNowPlaying", value: { ...empty, artist: "Artist" }, end: "error:pipe broke" },
    { op: "getNowPlayingAlbumOnly", value: "Artist", end: "exit:1" },
  ])("$op keeps its first line when the command then ends with $end, and still logs", async ({ op, value, end }) => {
    const done = outcome(ops[op](bridge));
    runner.last.print("Artist");
    runner.last.print("a later line");
    play(runner.last, end);
    expect(await done).toEqual({ ok: true, value });
    expect(log.mock.calls).toEqual([["error " + op]]);
  });
});

describe("refused arguments run nothing", () => {
  it.each(["spotify:track:a b", 'spotify:track:a"b', "spotify:track:a\\b", "spotify:track:1\n", "spotify:track:é", "a;b", "spotify:track:1 & quit"])(
    "playTrack %j",
    async (uri) => {
      expect(await outcome(bridge.playTrack(uri))).toEqual({
        ok: false,
        message: "Track URI may hold only letters, digits and colons",
      });
      expect(runner.commands).toHaveLength(0);
    },
  );

  it.each([NaN, Infinity, -Infinity])("seekTo %s", async (position) => {
    expect(await outcome(bridge.seekTo(position))).toEqual({
      ok: false,
      message: "Seek position must be a finite number",
    });
    expect(runner.commands).toHaveLength(0);
  });
});

describe("busy flags", () => {
  const queries = [
    { query: "getNowPlaying", call: (b: PlayerBridge) => b.getNowPlaying(), value: (line: string) => ({ artist: line, album: "", uri: "", repeat: "", shuffle: "", state: "", name: "" }) },
    { query: "getNowPlayingAlbumOnly", call: (b: PlayerBridge) => b.getNowPlayingAlbumOnly(), value: (line: string) => line },
  ] as const;

  it.each(queries)("a second $query waits for the first to end, then runs its own script", async ({ call, value }) => {
    const first = outcome(call(bridge));
    const second = outcome(call(bridge));
    expect(runner.commands).toHaveLength(1);

    // A line settles the first caller, but the command still runs.
    runner.commands[0].print("first");
    vi.advanceTimersByTime(450);
    expect(runner.commands).toHaveLength(1);

    runner.commands[0].exit(0);
    vi.advanceTimersByTime(100);
    expect(runner.commands).toHaveLength(2);
    runner.commands[1].print("second");
    runner.commands[1].exit(0);

    expect(await first).toEqual({ ok: true, value: value("first") });
    expect(await second).toEqual({ ok: true, value: value("second") });
  });

  it.each(queries)("$query waiters take turns, one script at a time", async ({ call }) => {
    const callers = [call(bridge), call(bridge), call(bridge)].map(outcome);
    for (let turn = 0; turn < 3; turn++) {
      vi.advanceTimersByTime(500);
      expect(runner.commands).toHaveLength(turn + 1);
      runner.last.exit(0);
    }
    vi.advanceTimersByTime(500);
    expect(runner.commands).toHaveLength(3);
    expect((await Promise.all(callers)).every((c) => c.ok)).toBe(true);
  });

  it.each(queries)("$query runs at once again after a failed start", async ({ call }) => {
    runner.startFailure = "Scoped command get-track not found";
    await outcome(call(bridge));
    runner.startFailure = null;
    void outcome(call(bridge));
    expect(runner.commands).toHaveLength(2);
    expect(runner.last.spawned).toBe(true);
  });

  it.each(queries)("$query runs at once again after an error event", async ({ call }) => {
    void outcome(call(bridge));
    runner.last.fail("pipe broke");
    void outcome(call(bridge));
    expect(runner.commands).toHaveLength(2);
  });

  it("a late error from an ended command does not free the flag of the next one", () => {
    void outcome(bridge.getNowPlaying());
    const old = runner.last;
    old.exit(0);
    void outcome(bridge.getNowPlaying());
    old.fail("late");
    void outcome(bridge.getNowPlaying());
    expect(runner.commands).toHaveLength(2);
    expect(log).not.toHaveBeenCalled();
  });

  it("each query, and each window's bridge, has its own flag", () => {
    const other = new PlayerBridge(runner.create);
    void outcome(bridge.getNowPlaying());
    void outcome(bridge.getNowPlayingAlbumOnly());
    void outcome(other.getNowPlaying());
    void outcome(bridge.getTimestamp());
    void outcome(bridge.getTimestamp());
    expect(runner.commands.map((c) => c.name)).toEqual(["get-track", "get-track", "get-track", "get-timestamp", "get-timestamp"]);
  });
});
