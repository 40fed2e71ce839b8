import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { recordScrolling } from "../testing/scrolling";
import { advance, flush } from "../testing/settle";
import { FakeHost, noPlayer, type CommandOutcome } from "../host/fakeHost";
import type { PlayerRecord, TrackFields } from "../host/player";
import { defaultPrefs } from "../host/prefs";
import { placeholderArtwork, placeholderTrack } from "./placeholder";
import { WidgetView } from "./WidgetView";

const tell = 'tell application "Spotify" to ';
const now = 1_700_000_000_000;
const playingTrack: TrackFields = {
  artist: "Some Artist",
  album: " https://i.example.test/a.jpg",
  uri: " spotify:track:1",
  repeat: " false",
  shuffle: " false",
  state: " playing",
  name: " Some Title",
};
// 42 s into a 215 s track, read now, playing.
const playing = (over: Partial<PlayerRecord> = {}): PlayerRecord => ({
  track: playingTrack,
  artwork: " https://i.example.test/a.jpg",
  position: 42,
  at: now,
  rate: 1,
  duration: 215,
  player: "Spotify",
  running: true,
  ...over,
});

let host: FakeHost;
let folder: Map<string, string>;
let container: HTMLElement;
let outcomes: Map<string, CommandOutcome>;
let localInitData: ReturnType<typeof vi.fn>;
let height: number;

async function start() {
  act(() => render(<WidgetView localInitData={localInitData} />, container));
  await flush();
}

const box = () => container.querySelector(".box") as HTMLElement;
const cmds = () => host.requests.map((r) => r.cmd);
const scripts = () => host.sent("command.spawn").map((a) => (a?.args as string[])[1]);
const since = (count: number) => host.requests.slice(count);

async function expand() {
  host.push({ kind: "event", event: "updateState:Mini", payload: { trigger: "click" } });
  await flush();
}

function press(key: string, modifiers: Partial<KeyboardEventInit> = {}) {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...modifiers });
  act(() => void document.body.dispatchEvent(event));
  return event;
}

beforeEach(() => {
  vi.useFakeTimers({ now });
  folder = new Map([["app.conf", ""]]);
  outcomes = new Map();
  host = new FakeHost()
    .files(folder)
    .commands((_name, args) => outcomes.get(args[1]) ?? { code: 0 });
  localInitData = vi.fn(async () => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  height = 150;
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(() => ({ height }) as DOMRect);
  recordScrolling();
  container = document.createElement("div");
  document.body.append(container);
});
afterEach(() => {
  act(() => render(null, container));
  container.remove();
  host.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("start", () => {
  it("asks for the record before the first frame, listens, reads the session, moves, then collapses once; hides at 1500 ms", async () => {
    await start();
    expect(host.requests).toEqual([
      { cmd: "prefs.get" },
      { cmd: "player.watch" },
      { cmd: "event.listen", args: { event: "updateState:Mini" } },
      { cmd: "event.listen", args: { event: "updateState:Toggle" } },
      { cmd: "fs.readTextFile", args: { path: "app.conf" } },
      { cmd: "positioner.moveWindow", args: { position: "TopRight" } },
      { cmd: "window.setIgnoreCursorEvents", args: { ignore: true } },
      { cmd: "event.emit", args: { event: "updateState:Widget", payload: { isMiniActive: true } } },
    ]);
    expect(box().className).toBe("box collapsed");
    const before = host.requests.length;
    await advance(1499);
    expect(since(before)).toEqual([]);
    await advance(1);
    expect(since(before)).toEqual([{ cmd: "window.hide" }]);
    // At rest nothing more reaches the host: no polls.
    await advance(60_000);
    expect(since(before)).toEqual([{ cmd: "window.hide" }]);
  });

  it("shows the record at once, each pushed change, and keeps the last track when a read would fail", async () => {
    const title = () => container.querySelector(".title")?.textContent;
    host.player(noPlayer);
    await start();
    expect(title()).toBe(placeholderTrack.name);
    host.pushPlayer(playing());
    await flush();
    expect(title()).toBe("Some Title");
    host.pushPlayer(noPlayer); // the player quit
    await flush();
    expect(title()).toBe("Some Title");
    host.pushPlayer(playing({ track: { ...playingTrack, name: " Back Again" } }));
    await flush();
    expect(title()).toBe("Back Again");
  });

  it("the first answer does not undo a push that overtook it", async () => {
    let answer!: (record: PlayerRecord) => void;
    host.respond("player.watch", () => new Promise((resolve) => (answer = resolve)));
    await start();
    host.pushPlayer(playing({ track: { ...playingTrack, name: " Newer" } }));
    await flush();
    answer(playing({ track: { ...playingTrack, name: " Older" } }));
    await flush();
    expect(container.querySelector(".title")?.textContent).toBe("Newer");
  });
});

describe("expand and collapse", () => {
  it("expands on a click: checks the token, shows, focuses, takes clicks", async () => {
    await start();
    const before = host.requests.length;
    await expand();
    expect(box().className).toBe("box active");
    // The token check runs beside the other steps: none loaded, so renewed, then read again.
    expect(since(before)).toEqual([
      { cmd: "window.show" },
      { cmd: "window.setFocus" },
      { cmd: "window.setIgnoreCursorEvents", args: { ignore: false } },
      { cmd: "fs.readTextFile", args: { path: "app.conf" } },
    ]);
    expect(localInitData).toHaveBeenCalledTimes(1);
    expect(console.info).toHaveBeenCalledWith("token is expiring");
    await advance(1000);
    // The window stays: the hide of the start was cancelled.
    await advance(1000);
    expect(cmds()).not.toContain("window.hide");
  });

  it.each<[string, unknown]>([
    ["another trigger", { trigger: "hover" }],
    ["no payload", undefined],
  ])("ignores updateState:Mini with %s", async (_name, payload) => {
    await start();
    const before = host.requests.length;
    host.push({ kind: "event", event: "updateState:Mini", payload });
    await flush();
    expect(box().className).toBe("box collapsed");
    expect(since(before)).toEqual([]);
  });

  it("the host's toggle expands, then collapses as the artwork does", async () => {
    await start();
    host.push({ kind: "event", event: "updateState:Toggle", payload: null });
    await flush();
    expect(box().className).toBe("box active");
    const before = host.requests.length;
    host.push({ kind: "event", event: "updateState:Toggle", payload: null });
    await flush();
    expect(box().className).toBe("box collapsed");
    expect(since(before)).toEqual([
      { cmd: "window.setIgnoreCursorEvents", args: { ignore: true } },
      { cmd: "event.emit", args: { event: "updateState:Widget", payload: { isMiniActive: true } } },
    ]);
  });

  it("a second click while expanded changes nothing", async () => {
    await start();
    await expand();
    const before = host.requests.length;
    await expand();
    expect(since(before)).toEqual([]);
    expect(localInitData).toHaveBeenCalledTimes(1);
  });

  it("collapses on the artwork: click-through, the collapse event, hidden 1500 ms later", async () => {
    await start();
    await advance(1500);
    await expand();
    await advance(1000);
    const before = host.requests.length;
    act(() => (container.querySelector(".artwork") as HTMLElement).click());
    await flush();
    expect(box().className).toBe("box collapsed");
    expect(since(before)).toEqual([
      { cmd: "window.setIgnoreCursorEvents", args: { ignore: true } },
      { cmd: "event.emit", args: { event: "updateState:Widget", payload: { isMiniActive: true } } },
    ]);
    await advance(1499);
    expect(cmds().slice(before)).not.toContain("window.hide");
    await advance(1);
    expect(cmds().slice(before)).toContain("window.hide");
  });

  it("an expansion within 1500 ms of a collapse keeps the window", async () => {
    await start();
    await expand();
    act(() => (container.querySelector(".artwork") as HTMLElement).click());
    await advance(1000);
    await expand();
    await advance(5000);
    expect(box().className).toBe("box active");
    expect(cmds().filter((c) => c === "window.hide")).toEqual([]);
  });

  it("the search arrow opens and closes the search (box 200 px), turning the chevron", async () => {
    await start();
    await expand();
    const arrow = container.querySelector(".searchArrow") as HTMLElement;
    act(() => arrow.click());
    expect(box().className).toBe("box search");
    expect(arrow.className).toBe("searchArrow open");
    act(() => arrow.click());
    expect(box().className).toBe("box active");
    expect(arrow.className).toBe("searchArrow");
  });
});

describe("the click area", () => {
  it("follows the box as it grows and shrinks, and sends nothing while its size stays", async () => {
    let rect = { left: 295, top: 30, right: 370, bottom: 105 };
    let resized: () => void = () => {};
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          resized = callback;
        }
        observe() {
          resized();
        }
        disconnect() {}
      },
    );
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(() => ({ ...rect, height }) as DOMRect);
    await start();
    await expand();
    rect = { left: 39.6, top: 30, right: 370, bottom: 180.2 };
    act(() => resized());
    act(() => resized());
    rect = { left: 295, top: 30, right: 370, bottom: 105 };
    act(() => resized());
    await flush();
    expect(host.sent("window.setInputRegion")).toEqual([
      { x: 295, y: 30, width: 75, height: 75 },
      { x: 39, y: 30, width: 331, height: 151 },
      { x: 295, y: 30, width: 75, height: 75 },
    ]);
    vi.unstubAllGlobals();
  });
});

describe("Escape", () => {
  it.each<[string, Partial<KeyboardEventInit>, number, boolean, boolean]>([
    ["expanded at 150", {}, 150, true, true],
    ["expanded at 200", {}, 200, true, true],
    ["expanded at 465", {}, 465, true, true],
    ["while the box grows", {}, 149.5, true, false],
    ["at the collapsed size", {}, 75, true, false],
    ["while collapsed", {}, 150, false, false],
    ["with Shift", { shiftKey: true }, 150, true, false],
    ["with Control", { ctrlKey: true }, 150, true, false],
    ["with Alt", { altKey: true }, 150, true, false],
    ["with Meta", { metaKey: true }, 150, true, false],
    ["ending a composition", { isComposing: true }, 150, true, false],
    ["with the key code of a composition", { keyCode: 229 }, 150, true, false],
  ])("%s: collapses %s", async (_name, modifiers, measured, expanded, collapses) => {
    await start();
    if (expanded) await expand();
    height = measured;
    const event = press("Escape", modifiers);
    await flush();
    expect(box().className).toBe(expanded && !collapses ? "box active" : "box collapsed");
    const plain = Object.keys(modifiers).length === 0;
    expect(event.defaultPrevented).toBe(plain);
    if (plain) expect(console.log).toHaveBeenCalledWith(measured);
  });

  it("from the open search ends collapsed with the search closed", async () => {
    await start();
    await expand();
    act(() => (container.querySelector(".searchArrow") as HTMLElement).click());
    height = 200;
    press("Escape");
    await flush();
    expect(box().className).toBe("box collapsed");
    await expand();
    expect(box().className).toBe("box active");
  });
});

describe("header", () => {
  async function show(track: TrackFields) {
    host.player(playing({ track }));
    await start();
    return {
      title: container.querySelector(".title")!.textContent,
      artist: container.querySelector(".artist")!.textContent,
      artwork: container.querySelector(".artwork")!.getAttribute("src"),
      icon: container.querySelector("[data-icon=play], [data-icon=pause]")!.getAttribute("data-icon"),
    };
  }

  it("shows the fields without their leading blanks, pause while playing", async () => {
    expect(await show(playingTrack)).toEqual({
      title: "Some Title",
      artist: "Some Artist",
      artwork: "https://i.example.test/a.jpg",
      icon: "pause",
    });
  });

  it.each([" paused", " stopped", ""])("shows play for the state %j", async (state) => {
    expect((await show({ ...playingTrack, state })).icon).toBe("play");
  });

  it("a push that brings the track shown writes nothing to the page", async () => {
    await show(playingTrack);
    const writes: MutationRecord[] = [];
    const watcher = new MutationObserver((records) => writes.push(...records));
    watcher.observe(container, { subtree: true, childList: true, attributes: true, characterData: true });
    host.pushPlayer(playing({ track: { ...playingTrack }, position: 50, at: now + 8000 }));
    await flush();
    watcher.disconnect();
    expect(writes).toEqual([]);
  });

  it("a player chosen by name that is not running says so with the placeholder, and its track once it runs", async () => {
    host.prefs({ ...defaultPrefs, player: "org.mpris.MediaPlayer2.vlc" }).player(playing());
    await start();
    expect(container.querySelector(".title")!.textContent).toBe("Some Title");
    host.pushPlayer(noPlayer);
    await flush();
    expect(container.querySelector(".title")!.textContent).toBe("Not running");
    expect(container.querySelector(".artist")!.textContent).toBe("vlc");
    expect(container.querySelector(".artwork")!.getAttribute("src")).toBe(placeholderArtwork);
    expect(container.querySelector("[data-icon=play]")).not.toBeNull();
    host.pushPlayer(playing({ track: { ...playingTrack, name: " Back" } }));
    await flush();
    expect(container.querySelector(".title")!.textContent).toBe("Back");
  });

  it("Spotify's player keeps the last track while it is away, as before", async () => {
    host.player(playing());
    await start();
    host.pushPlayer(noPlayer);
    await flush();
    expect(container.querySelector(".title")!.textContent).toBe("Some Title");
  });

  it("an empty record empties the header", async () => {
    const empty = { artist: "", album: "", uri: "", repeat: "", shuffle: "", state: "", name: "" };
    await show(empty);
    expect(container.querySelector(".title")!.textContent).toBe("");
    expect(container.querySelector(".artist")!.textContent).toBe("");
    expect(container.querySelector(".artwork")!.className).toBe("artwork empty");
    expect(container.querySelector("[data-icon=play]")).not.toBeNull();
  });
});

describe("progress and playback", () => {
  const position = () => [...container.querySelectorAll(".time")].map((t) => t.textContent);
  const bar = () => container.querySelector("input[type=range]") as HTMLInputElement;

  it("stands at 90 and 0:00 until the first refresh, then follows the player's clock", async () => {
    host.player(playing());
    await start();
    await advance(3000); // collapsed: the clock is not read
    await expand();
    expect(bar().value).toBe("90");
    expect(position()).toEqual(["0:00", "0:00"]);
    await advance(1000); // 4 s after the reading
    expect(bar().value).toBe("21");
    expect(bar().style.getPropertyValue("--value")).toBe("21%");
    expect(position()).toEqual(["0:46", "3:35"]);
    await advance(2000);
    expect(position()).toEqual(["0:48", "3:35"]);
  });

  // The last column is the position 2 s later: paused, it stays.
  it.each<[string, Partial<PlayerRecord>, string[], string]>([
    ["a seek", { position: 100, at: now + 5000 }, ["1:40", "3:35"], "1:42"],
    ["a pause", { position: 44.6, at: now + 5000, rate: 0, track: { ...playingTrack, state: " paused" } }, ["0:45", "3:35"], "0:45"],
    ["a new track", { position: 0, at: now + 5000, duration: 61, track: { ...playingTrack, name: " Next" } }, ["0:00", "1:01"], "0:02"],
  ])("%s shows at once while expanded, and the clock goes on from it", async (_name, change, shown, later) => {
    host.player(playing());
    await start();
    await advance(5000);
    await expand();
    host.pushPlayer(playing(change));
    await flush();
    expect(position()).toEqual(shown);
    await advance(2000);
    expect(position()).toEqual([later, shown[1]]);
  });

  it("keeps the bar when no position can be read, and draws an empty bar for a duration of 0", async () => {
    host.player(playing({ position: 7, duration: 0, rate: 0 }));
    await start();
    await expand();
    await advance(1000);
    expect(bar().value).toBe("0");
    expect(bar().style.getPropertyValue("--value")).toBe("0%");
    expect(position()).toEqual(["0:07", "0:00"]);
    host.pushPlayer(noPlayer);
    await advance(1000);
    expect(position()).toEqual(["0:07", "0:00"]);
  });

  it("seeks on release to the value's share of the duration, fraction kept", async () => {
    host.player(playing({ rate: 0 }));
    await start();
    await expand();
    await advance(1000);
    act(() => {
      bar().value = "25";
      bar().dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(scripts()).not.toContain(`${tell}set player position to 53.75`);
    act(() => void bar().dispatchEvent(new Event("change", { bubbles: true })));
    expect(scripts()).toContain(`${tell}set player position to 53.75`);
  });

  it("a held drag is not moved by the refresh, and the release seeks where the pointer let go", async () => {
    host.player(playing());
    await start();
    await expand();
    await advance(1000);
    act(() => {
      bar().dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      bar().value = "25";
      bar().dispatchEvent(new Event("input", { bubbles: true }));
    });
    await advance(3000); // three refreshes while held
    expect(bar().value).toBe("25");
    act(() => {
      window.dispatchEvent(new MouseEvent("mouseup"));
      bar().dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(scripts().at(-1)).toBe(`${tell}set player position to 53.75`);
    await advance(1000); // let go: the clock again
    expect(bar().value).not.toBe("25");
  });

  it.each<[string, string]>([
    ["Previous", "previous track"],
    ["Pause", "playpause"],
    ["Next", "next track"],
  ])("%s sends %s", async (label, command) => {
    host.player(playing());
    await start();
    await expand();
    act(() => (container.querySelector(`[aria-label=${label}]`) as HTMLElement).click());
    expect(scripts().at(-1)).toBe(tell + command);
  });
});

describe("token", () => {
  it.each<[string, string, string, number]>([
    ["a fresh token", `{"token":"T","token_time":${now - 3_000_000}}`, "token all good, no action needed", 0],
    ["an old token", `{"token":"T","token_time":${now - 3_000_001}}`, "token is expiring", 1],
    ["a token without its time", '{"token":"T"}', "token is expiring", 1],
    ["no token", "", "token is expiring", 1],
  ])("%s at the expansion", async (_name, record, log, renewals) => {
    folder.set("app.conf", record);
    await start();
    await expand();
    expect(console.info).toHaveBeenCalledWith(log);
    expect(localInitData).toHaveBeenCalledTimes(renewals);
  });

  it("keeps its token time when a later read finds no record", async () => {
    folder.set("app.conf", `{"token":"T","token_time":${now}}`);
    await start();
    folder.set("app.conf", "");
    await expand(); // fresh: no renewal, no read
    act(() => (container.querySelector(".artwork") as HTMLElement).click());
    await flush();
    await expand();
    expect(localInitData).not.toHaveBeenCalled();
  });
});
