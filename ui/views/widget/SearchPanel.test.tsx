import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TrackItem } from "../../account/search";
import { FakeHost } from "../../host/fakeHost";
import { recordScrolling } from "../../testing/scrolling";
import { advance, flush } from "../../testing/settle";
import { WidgetView } from "../WidgetView";
import { debounce } from "./debounce";
import { pageTop } from "./SearchPanel";
import { fadeDelay, rowArtist, rowTitle } from "./SearchRow";

const playTrack = (n: number) => `tell application "Spotify" to play track "spotify:track:${n}"`;

const track = (n: number): TrackItem => ({
  uri: `spotify:track:${n}`,
  name: `Song ${n}`,
  artists: [{ name: `Artist ${n}` }],
  album: { images: [{ url: `https://i.example.test/${n}.jpg` }] },
});
const tracks = (count: number, from = 0) => Array.from({ length: count }, (_, i) => track(from + i));

let host: FakeHost;
let container: HTMLElement;
let fetchMock: ReturnType<typeof vi.fn>;
let scrollTo: ReturnType<typeof recordScrolling>;
// Each search's answer, by query; a query missing here gets 20 rows at once.
let pending: Map<string, { resolve: (r: Response) => void }>;
let held: Set<string>;

const ok = (items: TrackItem[]) => new Response(JSON.stringify({ tracks: { items } }), { status: 200 });

beforeEach(() => {
  vi.useFakeTimers();
  host = new FakeHost().files(new Map([["app.conf", '{"token":"T","token_time":1}']])).commands(() => ({ code: 0 }));
  window.__LUMABAR__ = { label: "main", settings: { webApiHost: "api.example.test" } };
  pending = new Map();
  held = new Set();
  fetchMock = vi.fn((url: string) => {
    const query = decodeURIComponent(new URL(url).searchParams.get("q") ?? "");
    if (!held.has(query)) return Promise.resolve(ok(tracks(20)));
    return new Promise<Response>((resolve) => pending.set(query, { resolve }));
  });
  vi.stubGlobal("fetch", fetchMock);
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  scrollTo = recordScrolling();
  container = document.createElement("div");
  document.body.append(container);
});
afterEach(() => {
  act(() => render(null, container));
  container.remove();
  host.uninstall();
  delete window.__LUMABAR__;
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const field = () => container.querySelector(".searchPanel input") as HTMLInputElement;
const box = () => (container.querySelector(".box") as HTMLElement).className.replace("box ", "");
const rows = () => [...container.querySelectorAll(".row")] as HTMLElement[];
const names = () => rows().map((r) => r.querySelector(".name")!.textContent);
const queries = () => fetchMock.mock.calls.map(([url]) => new URL(url as string).search);
const played = () => host.sent("command.spawn").map((a) => (a?.args as string[])[1]).filter((s) => s.includes("play"));

async function startExpanded() {
  act(() => render(<WidgetView localInitData={async () => {}} />, container));
  await flush();
  host.push({ kind: "event", event: "updateState:Mini", payload: { trigger: "click" } });
  await flush();
}

function type(text: string) {
  act(() => {
    field().value = text;
    field().dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function press(key: string, modifiers: Partial<KeyboardEventInit> = {}) {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...modifiers });
  act(() => void field().dispatchEvent(event));
  return event;
}

async function searchFor(text: string) {
  type(text);
  await advance(400);
  await flush();
}

describe("debounce", () => {
  it("runs once, for the last call, the delay after it; cancel drops the waiting call", () => {
    const fn = vi.fn();
    const later = debounce(fn, 400);
    later("a");
    vi.advanceTimersByTime(300);
    later("ab");
    vi.advanceTimersByTime(300);
    later("abc");
    vi.advanceTimersByTime(399);
    expect(fn).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(fn.mock.calls).toEqual([["abc"]]);
    later("x");
    later.cancel();
    vi.advanceTimersByTime(1000);
    expect(fn).toHaveBeenCalledTimes(1);
  });
});

describe("a search that fails with no rows to show", () => {
  const status = (code: number) => async () => new Response('{"error":{}}', { status: code });
  const offline = async () => Promise.reject(new TypeError("Load failed"));
  const answers = { "401": status(401), "500": status(500), offline, ok: async () => ok(tracks(3)) };
  type Answer = keyof typeof answers;

  it.each<[string, string | null, Answer[], number, string, string | null]>([
    ["not logged in: no token, refused twice", null, ["401", "401"], 1, "search", "Log in to search"],
    ["an expired token, renewed, then found", '{"token":"OLD","token_time":1}', ["401", "ok"], 1, "results", null],
    ["refused again after the renewal", '{"token":"OLD","token_time":1}', ["401", "401"], 1, "search", "Log in to search"],
    ["no network", '{"token":"T","token_time":1}', ["offline"], 0, "search", "No connection"],
    ["a server error", '{"token":"T","token_time":1}', ["500"], 0, "search", "Search failed"],
  ])("%s", async (_name, stored, sequence, renewals, endsAs, hint) => {
    const folder = new Map(stored === null ? [] : [["app.conf", stored]]);
    host.files(folder);
    const renew = vi.fn(async () => {
      folder.set("app.conf", '{"token":"NEW","token_time":1}');
    });
    const replies = [...sequence];
    fetchMock.mockImplementation(() => answers[replies.shift() ?? "500"]());
    act(() => render(<WidgetView localInitData={renew} />, container));
    await flush();
    host.push({ kind: "event", event: "updateState:Mini", payload: { trigger: "click" } });
    await flush();
    const renewedAtExpansion = renew.mock.calls.length;

    type("song");
    expect(box()).toBe("results"); // straight to full height while the search is under way
    await advance(400);
    await flush();
    expect(fetchMock).toHaveBeenCalledTimes(sequence.length);
    expect(renew.mock.calls.length - renewedAtExpansion).toBe(renewals);
    if (renewals) {
      const [, init] = fetchMock.mock.calls.at(-1) as [string, RequestInit];
      expect((init.headers as Record<string, string>).Authorization).toBe("Bearer NEW");
    }
    expect(box()).toBe(endsAs);
    expect(container.querySelector(".hint")?.textContent ?? null).toBe(hint);

    // Typing again takes the hint away.
    type("song 2");
    expect(container.querySelector(".hint")).toBeNull();
  });
});

describe("searching", () => {
  it("a burst of typing sends one search, for its last text, with the stored token", async () => {
    await startExpanded();
    for (const text of ["a", "a ", "a b"]) {
      type(text);
      await advance(100);
    }
    expect(fetchMock).not.toHaveBeenCalled();
    await advance(300);
    expect(queries()).toEqual(["?type=track&q=a%20b"]);
    expect((fetchMock.mock.calls[0][1] as RequestInit).headers).toEqual({ Authorization: "Bearer T" });
  });

  it("emptying the field before the delay sends nothing and leaves the list empty", async () => {
    await startExpanded();
    type("abc");
    await advance(200);
    type("");
    await advance(1000);
    expect(fetchMock).not.toHaveBeenCalled();
    expect(rows()).toEqual([]);
  });

  it("typing while closed opens at full height at once; no rows bring it back to 200 px", async () => {
    await startExpanded();
    expect(box()).toBe("active");
    held.add("zz");
    type("zz");
    await flush();
    expect(box()).toBe("results");
    await advance(400);
    pending.get("zz")!.resolve(ok([]));
    await flush();
    expect(box()).toBe("search");
  });

  it("the arrow closes and empties; opened again, the field is empty", async () => {
    await startExpanded();
    await searchFor("abc");
    expect(rows()).toHaveLength(20);
    const arrow = container.querySelector(".searchArrow") as HTMLElement;
    act(() => arrow.click());
    await flush();
    expect(box()).toBe("active");
    expect(field().value).toBe("");
    expect(rows()).toEqual([]);
    act(() => arrow.click());
    await flush();
    expect(box()).toBe("search");
    expect(field().value).toBe("");
  });

  it("a failed search leaves the list as it was, with no hint, and logs the failure", async () => {
    await startExpanded();
    await searchFor("abc");
    fetchMock.mockImplementationOnce(async () => new Response('{"error":{"status":500}}', { status: 500 }));
    await searchFor("abcd");
    expect(rows()).toHaveLength(20);
    expect(console.error).toHaveBeenCalledTimes(1);
    expect(box()).toBe("results");
    expect(container.querySelector(".hint")).toBeNull();
  });

  it("shows a track without images or artists with an empty image and artist", async () => {
    fetchMock.mockImplementationOnce(async () => ok([{ uri: "spotify:track:9", name: "Bare", artists: [], album: { images: [] } }]));
    await startExpanded();
    await searchFor("bare");
    expect(names()).toEqual(["Bare"]);
    expect(rows()[0].querySelector(".artist")!.textContent).toBe("");
    expect(rows()[0].querySelector("img")!.className).toBe("empty");
  });
});

describe("races", () => {
  it("an older answer arriving after a newer one does not replace the newer list", async () => {
    await startExpanded();
    held.add("old");
    held.add("new");
    await searchFor("old");
    await searchFor("new");
    pending.get("new")!.resolve(ok(tracks(3, 100)));
    await flush();
    pending.get("old")!.resolve(ok(tracks(5, 200)));
    await flush();
    expect(names()).toEqual(["Song 100", "Song 101", "Song 102"]);
  });

  it.each<[string, () => void]>([
    ["closing the search", () => act(() => (container.querySelector(".searchArrow") as HTMLElement).click())],
    ["emptying the field", () => type("")],
  ])("%s drops the search under way and the one waiting", async (_name, drop) => {
    await startExpanded();
    held.add("slow");
    await searchFor("slow"); // under way
    type("waiting"); // waiting out the delay
    drop();
    await flush();
    pending.get("slow")!.resolve(ok(tracks(4)));
    await advance(1000);
    expect(rows()).toEqual([]);
    expect(queries()).toEqual(["?type=track&q=slow"]);
  });
});

describe("keys", () => {
  it("Down and Up walk the rows, stopping at the ends; Return plays the highlighted row", async () => {
    fetchMock.mockImplementationOnce(async () => ok(tracks(3)));
    await startExpanded();
    await searchFor("abc");
    const highlighted = () => rows().findIndex((r) => r.classList.contains("highlighted"));
    expect(highlighted()).toBe(0);
    press("ArrowUp");
    expect(highlighted()).toBe(0);
    for (let i = 0; i < 5; i++) press("ArrowDown");
    expect(highlighted()).toBe(2);
    press("ArrowUp");
    expect(highlighted()).toBe(1);
    press("Enter");
    expect(played()).toEqual([playTrack(1)]);
  });

  it.each<[string, Partial<KeyboardEventInit>, boolean]>([
    ["no modifier", {}, true],
    ["Shift", { shiftKey: true }, false],
    ["Control", { ctrlKey: true }, false],
    ["Alt", { altKey: true }, false],
    ["Meta", { metaKey: true }, false],
  ])("with %s the keys act: %s", async (_name, modifiers, acts) => {
    await startExpanded();
    await searchFor("abc");
    const down = press("ArrowDown", modifiers);
    const enter = press("Enter", modifiers);
    expect(down.defaultPrevented).toBe(acts);
    expect(enter.defaultPrevented).toBe(acts);
    expect(rows()[1].classList.contains("highlighted")).toBe(acts);
    expect(played()).toEqual(acts ? [playTrack(1)] : []);
  });

  it("with no rows the keys change nothing, and the next list starts at the first row", async () => {
    await startExpanded();
    for (const key of ["ArrowDown", "ArrowDown", "Enter", "ArrowUp"]) expect(press(key).defaultPrevented).toBe(true);
    expect(played()).toEqual([]);
    await searchFor("abc");
    expect(rows()[0].classList.contains("highlighted")).toBe(true);
  });

  // Keys that finish or cancel an input method's composition belong to it.
  it.each<[string, KeyboardEventInit]>([
    ["isComposing", { isComposing: true }],
    ["key code 229", { keyCode: 229 }],
  ])("while composing (%s) Down, Up, Return and Escape do nothing", async (_name, composition) => {
    await startExpanded();
    await searchFor("abc");
    for (const key of ["ArrowDown", "ArrowDown", "ArrowUp", "Enter", "Escape"]) {
      expect(press(key, composition).defaultPrevented).toBe(false);
    }
    expect(rows()[0].classList.contains("highlighted")).toBe(true);
    expect(played()).toEqual([]);
    expect(box()).toBe("results");
  });

  it("while collapsed (the window still shown for 1.5 s) keys and typing do nothing", async () => {
    await startExpanded();
    await searchFor("abc");
    act(() => (container.querySelector(".artwork") as HTMLElement).click());
    await flush();
    expect(field().readOnly).toBe(true);
    expect(press("Enter").defaultPrevented).toBe(false);
    expect(press("ArrowDown").defaultPrevented).toBe(false);
    expect(played()).toEqual([]);
    expect(box()).toBe("collapsed");
    host.push({ kind: "event", event: "updateState:Mini", payload: { trigger: "click" } });
    await flush();
    expect(field().readOnly).toBe(false);
  });

  it("the pointer highlights a row and a click plays it", async () => {
    await startExpanded();
    await searchFor("abc");
    act(() => void rows()[7].dispatchEvent(new MouseEvent("mouseover", { bubbles: true })));
    act(() => void rows()[7].dispatchEvent(new MouseEvent("mouseenter")));
    expect(rows()[7].classList.contains("highlighted")).toBe(true);
    expect(scrollTo).toHaveBeenLastCalledWith({ top: 250, behavior: "smooth" });
    act(() => rows()[12].click());
    expect(played()).toEqual([playTrack(12)]);
  });
});

describe("where Spotify is not running", () => {
  it.each([
    ["the track's page opens in the browser", "execution error: Spotify got an error: Application isn't running. (-600)", [{ url: "https://open.spotify.com/track/12" }]],
    ["any other failure opens nothing", "execution error: Spotify got an error: AppleEvent timed out. (-1712)", []],
  ])("%s", async (_what, errorLine, opened) => {
    host.commands((name) => (name === "play" ? { errorLine, code: 1 } : { code: 0 }));
    await startExpanded();
    await searchFor("abc");
    act(() => rows()[12].click());
    await flush();
    expect(played()).toEqual([playTrack(12)]);
    expect(host.sent("shell.open")).toEqual(opened);
  });
});

describe("scrolling", () => {
  it.each([
    [0, 0],
    [4, 0],
    [5, 250],
    [9, 250],
    [10, 500],
    [14, 500],
  ])("index %i shows the page at %i", (index, top) => {
    expect(pageTop(index)).toBe(top);
  });

  it("a new list starts at its top", async () => {
    await startExpanded();
    await searchFor("abc");
    for (let i = 0; i < 7; i++) press("ArrowDown");
    scrollTo.mockClear();
    await searchFor("abcd");
    expect(scrollTo.mock.calls[0]).toEqual([{ top: 0 }]);
  });

  it("Down from the fifth row scrolls smoothly to the next page", async () => {
    await startExpanded();
    await searchFor("abc");
    for (let i = 0; i < 4; i++) press("ArrowDown");
    scrollTo.mockClear();
    press("ArrowDown");
    await flush();
    expect(scrollTo.mock.calls).toEqual([[{ top: 250, behavior: "smooth" }]]);
  });
});

describe("a malformed answer", () => {
  it("skips what cannot be played and shows missing or wrong texts as empty", async () => {
    const items = [
      null,
      { name: "No uri", artists: [{ name: "A" }], album: { images: [] } },
      { uri: 7, name: "Uri not text" },
      { uri: "spotify:track:1", name: 12, artists: [{ name: { x: 1 } }], album: { images: [{ url: 5 }] } },
      { uri: "spotify:track:2", name: "No album or artists" },
      { uri: "spotify:track:3", name: "Odd shapes", artists: "A", album: { images: "x" } },
      { uri: "spotify:track:4", name: "Fine", artists: [{ name: "B" }], album: { images: [{ url: "https://i.example.test/4.jpg" }] } },
    ];
    fetchMock.mockImplementationOnce(async () => new Response(JSON.stringify({ tracks: { items } })));
    await startExpanded();
    await searchFor("odd");
    expect(names()).toEqual(["", "No album or artists", "Odd shapes", "Fine"]);
    expect(rows().map((r) => r.querySelector(".artist")!.textContent)).toEqual(["", "", "", "B"]);
    expect(rows().map((r) => r.querySelector("img")!.className)).toEqual(["empty", "empty", "empty", ""]);
    press("Enter");
    expect(played()).toEqual([playTrack(1)]);
    expect(console.error).not.toHaveBeenCalled();
  });
});

describe("rows", () => {
  it("fade in by place when first filled; a new list in the same places shows at once", async () => {
    await startExpanded();
    await searchFor("abc");
    const first = rows();
    expect(first.map((r) => r.style.animationDelay)).toEqual([
      "0.2s", "0.3s", "0.4s", "0.5s", "0.6s", "0.7s", "0.8s", "0.9s", "1.0s", "1.1s",
      ...Array(10).fill("0s"),
    ]);
    fetchMock.mockImplementationOnce(async () => ok(tracks(20, 50)));
    await searchFor("abcd");
    // The same elements in the same places: their fade ran once, when they were made.
    expect(rows()).toEqual(first);
    expect(names()[0]).toBe("Song 50");
  });

  it.each([
    [0, "0.2s"],
    [9, "1.1s"],
    [10, "0s"],
    [30, "0s"],
  ])("place %i fades after %s", (place, delay) => {
    expect(fadeDelay(place)).toBe(delay);
  });

  it.each<[string, (t: string) => string, string, string]>([
    ["an artist of 20", rowArtist, "a".repeat(20), "a".repeat(20)],
    ["an artist of 21", rowArtist, "b".repeat(21), "b".repeat(17) + "..."],
    ["a title of 20", rowTitle, "c".repeat(20), "c".repeat(20)],
    ["a title of 21", rowTitle, "d".repeat(21), "d".repeat(21) + "..."],
    ["a title of 30", rowTitle, "e".repeat(30), "e".repeat(25) + "..."],
  ])("%s", (_name, cut, text, shown) => {
    expect(cut(text)).toBe(shown);
  });
});

describe("focus", () => {
  it("the field takes the focus at start and gets it back, caret at the end", async () => {
    await startExpanded();
    expect(document.activeElement).toBe(field());
    type("hello");
    const button = container.querySelector("[aria-label=Next]") as HTMLButtonElement;
    act(() => button.focus());
    expect(document.activeElement).toBe(button);
    await advance(0);
    expect(document.activeElement).toBe(field());
    expect([field().selectionStart, field().selectionEnd]).toEqual([5, 5]);
  });
});
