import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { recordScrolling } from "../testing/scrolling";
import { advance, flush } from "../testing/settle";
import { FakeHost, type CommandOutcome } from "../host/fakeHost";
import { nowPlayingScript, playbackScript, timestampScript } from "../player/scripts";
import { placeholderTrack } from "./placeholder";
import { WidgetView } from "./WidgetView";

const tell = 'tell application "Spotify" to ';
const playingLine = "Some Artist;, https://i.example.test/a.jpg;, spotify:track:1;, false;, false;, playing;, Some Title";
const now = 1_700_000_000_000;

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
  it("listens, reads the session, moves, then collapses once; polls from 900 ms; hides at 1500 ms", async () => {
    await start();
    expect(host.requests).toEqual([
      { cmd: "event.listen", args: { event: "updateState:Mini" } },
      { cmd: "fs.readTextFile", args: { path: "app.conf" } },
      { cmd: "positioner.moveWindow", args: { position: "TopRight" } },
      { cmd: "window.setIgnoreCursorEvents", args: { ignore: true } },
      { cmd: "event.emit", args: { event: "updateState:Widget", payload: { isMiniActive: true } } },
    ]);
    expect(box().className).toBe("box collapsed");
    await advance(899);
    expect(scripts()).toEqual([]);
    await advance(1);
    expect(scripts()).toEqual([nowPlayingScript]);
    expect(cmds()).not.toContain("window.hide");
    await advance(600);
    expect(cmds().filter((c) => c === "window.hide")).toHaveLength(1);
    expect(scripts()).toEqual([nowPlayingScript]); // no position query while collapsed
  });

  it("shows the placeholder track until a poll brings one, and keeps the last on failure", async () => {
    outcomes.set(nowPlayingScript, { code: 1 });
    await start();
    await advance(900);
    const title = () => container.querySelector(".title")?.textContent;
    expect(title()).toBe(placeholderTrack.name);
    outcomes.set(nowPlayingScript, { line: playingLine });
    await advance(900);
    expect(title()).toBe("Some Title");
    outcomes.set(nowPlayingScript, { code: 1 });
    await advance(900);
    expect(title()).toBe("Some Title");
  });
});

describe("expand and collapse", () => {
  it("expands on a click: checks the token, shows, focuses, takes clicks, polls the position", async () => {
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
    expect(scripts()).toContain(timestampScript);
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
    const polls = scripts().length;
    await advance(1499);
    expect(cmds().slice(before)).not.toContain("window.hide");
    await advance(1);
    expect(cmds().slice(before)).toContain("window.hide");
    expect(scripts().slice(polls).filter((s) => s === timestampScript)).toEqual([]);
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
  async function showLine(line: string) {
    outcomes.set(nowPlayingScript, { line });
    await start();
    await advance(900);
    return {
      title: container.querySelector(".title")!.textContent,
      artist: container.querySelector(".artist")!.textContent,
      artwork: container.querySelector(".artwork")!.getAttribute("src"),
      icon: container.querySelector("[data-icon=play], [data-icon=pause]")!.getAttribute("data-icon"),
    };
  }

  it("shows the fields without their leading blanks, pause while playing", async () => {
    expect(await showLine(playingLine)).toEqual({
      title: "Some Title",
      artist: "Some Artist",
      artwork: "https://i.example.test/a.jpg",
      icon: "pause",
    });
  });

  it.each(["paused", "stopped", ""])("shows play for the state %j", async (state) => {
    expect((await showLine(`A;, u;, i;, false;, false;, ${state};, T`)).icon).toBe("play");
  });

  it("a poll that brings the record shown writes nothing to the page", async () => {
    await showLine(playingLine);
    const writes: MutationRecord[] = [];
    const watcher = new MutationObserver((records) => writes.push(...records));
    watcher.observe(container, { subtree: true, childList: true, attributes: true, characterData: true });
    await advance(900 * 3);
    watcher.disconnect();
    expect(writes).toEqual([]);
    expect(scripts().filter((s) => s === nowPlayingScript)).toHaveLength(4);
  });

  it("an empty record empties the header", async () => {
    outcomes.set(nowPlayingScript, { code: 0 }); // exit 0 without a line
    await start();
    await advance(900);
    expect(container.querySelector(".title")!.textContent).toBe("");
    expect(container.querySelector(".artist")!.textContent).toBe("");
    expect(container.querySelector(".artwork")!.className).toBe("artwork empty");
    expect(container.querySelector("[data-icon=play]")).not.toBeNull();
  });
});

describe("progress and playback", () => {
  const position = () => [...container.querySelectorAll(".time")].map((t) => t.textContent);
  const bar = () => container.querySelector("input[type=range]") as HTMLInputElement;

  it("stands at 90 and 0:00 until the first poll, then follows the player", async () => {
    outcomes.set(timestampScript, { line: "42, ,, 215" });
    await start();
    await expand();
    expect(bar().value).toBe("90");
    expect(position()).toEqual(["0:00", "0:00"]);
    await advance(1000);
    expect(bar().value).toBe("19");
    expect(bar().style.getPropertyValue("--value")).toBe("19%");
    expect(position()).toEqual(["0:42", "3:35"]);
  });

  it("draws an empty bar for a duration of 0", async () => {
    outcomes.set(timestampScript, { line: "7, ,, 0" });
    await start();
    await expand();
    await advance(1000);
    expect(bar().value).toBe("0");
    expect(bar().style.getPropertyValue("--value")).toBe("0%");
    expect(position()).toEqual(["0:07", "0:00"]);
  });

  it("seeks on release to the value's share of the duration, fraction kept", async () => {
    outcomes.set(timestampScript, { line: "42, ,, 215" });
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

  it.each<[string, string]>([
    ["Previous", "previous"],
    ["Pause", "playpause"],
    ["Next", "next"],
  ])("%s sends %s", async (label, word) => {
    outcomes.set(nowPlayingScript, { line: playingLine });
    await start();
    await advance(900);
    await expand();
    act(() => (container.querySelector(`[aria-label=${label}]`) as HTMLElement).click());
    expect(scripts().at(-1)).toBe(playbackScript(word));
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
