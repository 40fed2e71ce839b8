import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { advance, flush } from "../testing/settle";
import { FakeHost, noPlayer } from "../host/fakeHost";
import type { PlayerRecord } from "../host/player";
import { defaultPrefs } from "../host/prefs";
import { MiniView } from "./MiniView";
import { placeholderArtwork } from "./placeholder";

const shortcut = "CommandOrControl+Shift+Space";
let host: FakeHost;
let container: HTMLElement;

const withArtwork = (artwork: string | null): PlayerRecord => ({ ...noPlayer, artwork });

async function start(registered: boolean) {
  host.answer("shortcut.isRegistered", registered);
  act(() => render(<MiniView />, container));
  await flush();
}

const image = () => container.querySelector("img") as HTMLImageElement;
const cmds = () => host.requests.map((r) => r.cmd);

beforeEach(() => {
  vi.useFakeTimers();
  host = new FakeHost();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  container = document.createElement("div");
});
afterEach(() => {
  act(() => render(null, container));
  host.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

it("asks for the record, moves to the top right, registers the shortcut when free, listens; its press expands", async () => {
  await start(false);
  expect(host.requests).toEqual([
    { cmd: "prefs.get" },
    { cmd: "player.watch" },
    { cmd: "positioner.moveWindow", args: { position: "TopRight" } },
    // The preferred shortcut, then whether it is free.
    { cmd: "prefs.get" },
    { cmd: "event.listen", args: { event: "updateState:Widget" } },
    { cmd: "shortcut.isRegistered", args: { accelerator: shortcut } },
    { cmd: "shortcut.register", args: { accelerator: shortcut } },
  ]);
  expect(console.log).toHaveBeenCalledWith(false);
  host.push({ kind: "shortcut", accelerator: shortcut });
  await flush();
  expect(host.sent("event.emit")).toEqual([{ event: "updateState:Mini", payload: { trigger: "click" } }]);
});

it("leaves a registered shortcut alone", async () => {
  await start(true);
  expect(console.log).toHaveBeenCalledWith(true);
  expect(cmds()).not.toContain("shortcut.register");
});

it("shows the artwork of the record with its first frame, then each pushed one; a failed read keeps the last", async () => {
  host.player(withArtwork("https://i.example.test/a.jpg"));
  await start(false);
  expect(image().getAttribute("src")).toBe("https://i.example.test/a.jpg");
  expect(image().alt).toBe("test");
  host.pushPlayer(withArtwork("https://i.example.test/b.jpg"));
  await flush();
  expect(image().getAttribute("src")).toBe("https://i.example.test/b.jpg");
  host.pushPlayer(noPlayer);
  await flush();
  expect(image().getAttribute("src")).toBe("https://i.example.test/b.jpg");
  host.pushPlayer(withArtwork("")); // a track without artwork: no image, its place kept
  await flush();
  expect(image().className).toBe("artwork empty");
});

it("shows the placeholder while no player is there, and asks the host nothing more at rest", async () => {
  await start(true);
  const asked = host.requests.length;
  expect(image().getAttribute("src")).toBe(placeholderArtwork);
  await advance(60_000);
  expect(host.requests.length).toBe(asked);
  expect(image().getAttribute("src")).toBe(placeholderArtwork);
});

it("an artwork that cannot be loaded shows the placeholder until the next one", async () => {
  host.player(withArtwork("file:///elsewhere/cover.jpg"));
  await start(true);
  act(() => void image().dispatchEvent(new Event("error")));
  expect(image().getAttribute("src")).toBe(placeholderArtwork);
  host.pushPlayer(withArtwork("https://i.example.test/next.jpg"));
  await flush();
  expect(image().getAttribute("src")).toBe("https://i.example.test/next.jpg");
});

it("a player chosen by name shows the placeholder while it is not running; Spotify's keeps the last image", async () => {
  host.prefs({ ...defaultPrefs, player: "org.mpris.MediaPlayer2.mpv" }).player({ ...withArtwork("https://i.example.test/a.jpg"), running: true });
  await start(true);
  expect(image().getAttribute("src")).toBe("https://i.example.test/a.jpg");
  host.pushPlayer(noPlayer);
  await flush();
  expect(image().getAttribute("src")).toBe(placeholderArtwork);
  host.pushPlayer({ ...withArtwork("lumabar://localhost/artwork/3"), running: true });
  await flush();
  expect(image().getAttribute("src")).toBe("lumabar://localhost/artwork/3");

  host.push({ kind: "prefs", prefs: defaultPrefs });
  host.pushPlayer(noPlayer);
  await flush();
  expect(image().getAttribute("src")).toBe("lumabar://localhost/artwork/3");
});

it("a click on the image emits the expand event and goes no further", async () => {
  await start(true);
  const outer = vi.fn();
  container.addEventListener("click", outer);
  act(() => image().click());
  await flush();
  expect(host.sent("event.emit")).toEqual([{ event: "updateState:Mini", payload: { trigger: "click" } }]);
  expect(outer).not.toHaveBeenCalled();
});

it("unregisters every shortcut and stops following the player when it ends", async () => {
  await start(false);
  act(() => render(null, container));
  await flush();
  expect(cmds().at(-1)).toBe("shortcut.unregisterAll");
  host.pushPlayer(withArtwork("https://i.example.test/late.jpg"));
  await flush();
  expect(container.querySelector("img")).toBeNull();
});

describe("preferences", () => {
  const playing = (rate: number): PlayerRecord => ({ ...noPlayer, artwork: "https://i.example.test/a.jpg", rate });
  const wheel = (deltaY: number) =>
    act(() => void container.querySelector(".bubble")!.dispatchEvent(new WheelEvent("wheel", { deltaY: deltaY * 100, cancelable: true })));

  it("hides the bubble once nothing has played for 10 s, and shows it as soon as something plays", async () => {
    host.prefs({ ...defaultPrefs, hideWhenIdle: true }).player(playing(1));
    await start(true);
    host.pushPlayer(playing(0));
    await flush();
    await advance(9_999);
    expect(cmds()).not.toContain("window.hide");
    await advance(1);
    expect(host.sent("window.hide")).toHaveLength(1);
    host.pushPlayer(playing(1));
    await flush();
    expect(host.sent("window.show")).toHaveLength(1);
    // Played again before the 10 s were up: nothing hides.
    host.pushPlayer(playing(0));
    await flush();
    await advance(5_000);
    host.pushPlayer(playing(1));
    await flush();
    await advance(20_000);
    expect(host.sent("window.hide")).toHaveLength(1);
  });

  it("leaves the bubble alone while hiding is off, and shows it again once turned off", async () => {
    await start(true);
    await advance(60_000);
    expect(cmds()).not.toContain("window.hide");
    host.push({ kind: "prefs", prefs: { ...defaultPrefs, hideWhenIdle: true } });
    await flush();
    await advance(10_000);
    expect(host.sent("window.hide")).toHaveLength(1);
    host.push({ kind: "prefs", prefs: defaultPrefs });
    await flush();
    expect(host.sent("window.show")).toHaveLength(1);
  });

  it("a wheel turn steps the volume, up louder, and only while scrolling for volume is on", async () => {
    await start(true);
    wheel(-1);
    wheel(2);
    await flush();
    expect(host.sent("player.volume")).toEqual([{ steps: 1 }, { steps: -2 }]);
    host.push({ kind: "prefs", prefs: { ...defaultPrefs, scrollVolume: false } });
    await flush();
    wheel(1);
    await flush();
    expect(host.sent("player.volume")).toHaveLength(2);
  });

  it("shows the bubble only once its size is known, then sizes it, its image and corners by it", async () => {
    const bubbleSize = () => document.documentElement.style.getPropertyValue("--bubble");
    const hidden = () => container.querySelector(".bubble")!.classList.contains("unsized");
    document.documentElement.style.removeProperty("--bubble");
    host.prefs({ ...defaultPrefs, bubbleSize: 60 });
    host.answer("shortcut.isRegistered", true);
    act(() => render(<MiniView />, container));
    expect(hidden()).toBe(true);
    await flush();
    expect(bubbleSize()).toBe("60px");
    expect(hidden()).toBe(false);
    for (const size of [60, 96, 75] as const) {
      host.push({ kind: "prefs", prefs: { ...defaultPrefs, bubbleSize: size } });
      await flush();
      expect(bubbleSize()).toBe(`${size}px`);
    }
  });

  it("shows the bubble at the default size when the host cannot tell the preferences", async () => {
    const bubbleSize = () => document.documentElement.style.getPropertyValue("--bubble");
    document.documentElement.style.removeProperty("--bubble");
    host.refuse("prefs.get", "no preferences here");
    host.answer("shortcut.isRegistered", true);
    act(() => render(<MiniView />, container));
    await flush();
    expect(container.querySelector(".bubble")!.classList.contains("unsized")).toBe(false);
    expect(bubbleSize()).toBe("75px");
    expect(console.error).toHaveBeenCalledWith(expect.objectContaining({ message: "no preferences here" }));
  });

  it("registers the preferred shortcut, and a new one's presses expand once the host has moved it", async () => {
    host.prefs({ ...defaultPrefs, shortcut: "Alt+Shift+P" });
    await start(false);
    expect(host.sent("shortcut.register")).toEqual([{ accelerator: "Alt+Shift+P" }]);
    host.push({ kind: "prefs", prefs: { ...defaultPrefs, shortcut: "Super+F5" } });
    host.push({ kind: "shortcut", accelerator: "Alt+Shift+P" }); // the old one: no longer ours
    host.push({ kind: "shortcut", accelerator: "Super+F5" });
    await flush();
    expect(host.sent("event.emit")).toEqual([{ event: "updateState:Mini", payload: { trigger: "click" } }]);
  });
});

describe("moving the bubble", () => {
  // The test's DOM has no PointerEvent: a mouse event with the pointer's own fields.
  const pointer = (type: string, x: number, y: number, buttons = 1) => {
    const event = Object.assign(new MouseEvent(type, { bubbles: true, screenX: x, screenY: y, buttons }), {
      isPrimary: true,
      pointerId: 1,
    });
    act(() => void container.querySelector(".bubble")!.dispatchEvent(event));
  };
  const moves = () =>
    host.requests.filter((r) => ["window.beginMove", "window.moveBy", "window.endMove"].includes(r.cmd));

  it("a press moved more than 5 px moves the window, keeps the place, and is no click", async () => {
    await start(true);
    pointer("pointerdown", 100, 100);
    pointer("pointermove", 103, 103); // 4.2 px: still a click
    expect(moves()).toEqual([]);
    pointer("pointermove", 90, 120);
    pointer("pointermove", 80, 130);
    pointer("pointerup", 80, 130, 0);
    act(() => image().click());
    await flush();
    expect(moves()).toEqual([
      { cmd: "window.beginMove" },
      { cmd: "window.moveBy", args: { dx: -10, dy: 20 } },
      { cmd: "window.moveBy", args: { dx: -20, dy: 30 } },
      { cmd: "window.endMove" },
    ]);
    expect(host.sent("event.emit")).toEqual([]);
  });

  it("a press that stays within 5 px is a click", async () => {
    await start(true);
    pointer("pointerdown", 100, 100);
    pointer("pointermove", 104, 102);
    pointer("pointerup", 104, 102, 0);
    act(() => image().click());
    await flush();
    expect(moves()).toEqual([]);
    expect(host.sent("event.emit")).toEqual([{ event: "updateState:Mini", payload: { trigger: "click" } }]);
  });
});
