import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PlayerRecord, TrackFields } from "../../host/player";
import { FakeHost } from "../../host/fakeHost";
import { recordScrolling } from "../../testing/scrolling";
import { advance, flush } from "../../testing/settle";
import { WidgetView } from "../WidgetView";

const uri = "spotify:track:4uLU6hMCjMI75M1A2tKUQC";
const track: TrackFields = {
  artist: "Some Artist",
  album: " https://i.example.test/a.jpg",
  uri: ` ${uri}`,
  repeat: " false",
  shuffle: " false",
  state: " playing",
  name: " Some Title",
};
const record = (over: Partial<PlayerRecord> = {}): PlayerRecord => ({
  track,
  artwork: " https://i.example.test/a.jpg",
  position: 42,
  at: Date.now(),
  rate: 1,
  duration: 215,
  player: "Spotify",
  running: true,
  ...over,
});

type Call = { method: string; path: string; uris: string | null; auth: string | undefined };
type Answer = () => Response | Promise<Response>;

let host: FakeHost;
let container: HTMLElement;
let calls: Call[];
// The library's answers, by method, each used once; a method with none left answers 200 [false].
let answers: Record<string, Answer[]>;

const json = (body: unknown, status = 200, headers: Record<string, string> = {}) =>
  new Response(JSON.stringify(body), { status, headers });
const held = () => {
  let resolve: (r: Response) => void = () => {};
  const answer = new Promise<Response>((r) => (resolve = r));
  return { answer: () => answer, resolve };
};

beforeEach(() => {
  vi.useFakeTimers();
  host = new FakeHost().files(new Map([["app.conf", '{"token":"T","token_time":1}']])).commands(() => ({ code: 0 }));
  window.__LUMABAR__ = { label: "main", settings: { webApiHost: "api.example.test" } };
  calls = [];
  answers = {};
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const at = new URL(url);
      const method = init.method ?? "GET";
      calls.push({
        method,
        path: at.pathname,
        uris: at.searchParams.get("uris"),
        auth: (init.headers as Record<string, string> | undefined)?.Authorization,
      });
      return (answers[method]?.shift() ?? (() => json([false])))();
    }),
  );
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  recordScrolling();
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

const heart = () => container.querySelector<HTMLButtonElement>(".heart");
const state = () => heart()?.className.replace("heart ", "") ?? "none";
const hint = () => container.querySelector(".heartHint")?.textContent ?? null;
const library = (method: string) => calls.filter((c) => c.method === method);

async function start(playing: PlayerRecord = record()) {
  host.player(playing);
  act(() => render(<WidgetView localInitData={async () => {}} />, container));
  await flush();
  host.push({ kind: "event", event: "updateState:Mini", payload: { trigger: "click" } });
  await flush();
}

// A fetch answer's body is read over more turns than a host reply.
async function answered() {
  await flush();
  await flush();
}

async function click() {
  act(() => heart()!.click());
  await flush();
}

describe("the heart", () => {
  it("asks once per track, then shows saved or not, and a click changes it at once", async () => {
    const answer = held();
    answers.GET = [answer.answer, () => json([true])];
    await start();
    expect(state()).toBe("unknown");
    expect(heart()!.disabled).toBe(true);
    expect(library("GET")).toEqual([{ method: "GET", path: "/v1/me/library/contains", uris: uri, auth: "Bearer T" }]);
    answer.resolve(json([false]));
    await answered();
    expect(state()).toBe("unsaved");

    // Saving: filled at once, one PUT; a second click while it is on its way does nothing.
    const put = held();
    answers.PUT = [put.answer];
    await click();
    expect(state()).toBe("saved");
    await click();
    expect(library("PUT")).toEqual([{ method: "PUT", path: "/v1/me/library", uris: uri, auth: "Bearer T" }]);
    put.resolve(new Response(null, { status: 200 }));
    await flush();
    expect(state()).toBe("saved");
    await click();
    expect(state()).toBe("unsaved");
    expect(library("DELETE")).toHaveLength(1);

    // The same track pushed again is not asked again; the next one is.
    host.pushPlayer(record({ position: 50 }));
    await flush();
    expect(library("GET")).toHaveLength(1);
    host.pushPlayer(record({ track: { ...track, uri: " spotify:track:0000000000000000000002", name: " Next" } }));
    await answered();
    expect(library("GET")).toHaveLength(2);
    expect(state()).toBe("saved");
  });

  it.each([
    { what: "a refusal", answer: () => json({ error: { status: 500 } }, 500), said: "Save failed" },
    { what: "no connection", answer: () => Promise.reject(new TypeError("Load failed")), said: "No connection" },
  ])("goes back after $what, with a short grey word why", async ({ answer, said }) => {
    answers.PUT = [answer];
    await start();
    await click();
    expect(state()).toBe("unsaved");
    expect(hint()).toBe(said);
    await advance(4000);
    expect(hint()).toBeNull();
  });

  it("asks to log in again where the token may not read the library, and sends nothing more", async () => {
    answers.GET = [() => json({ error: { status: 403, message: "Insufficient client scope" } }, 403)];
    await start();
    expect(state()).toBe("noScope");
    expect(hint()).toBe("Log in again to save");
    await click();
    await advance(10_000);
    expect(hint()).toBe("Log in again to save");
    expect(calls).toHaveLength(1);

    // A save refused for its scope says the same.
    answers.GET = [() => json([false])];
    answers.PUT = [() => json({ error: { status: 403 } }, 403)];
    host.pushPlayer(record({ track: { ...track, uri: " spotify:track:0000000000000000000002" } }));
    await answered();
    expect(state()).toBe("unsaved");
    await click();
    expect(state()).toBe("noScope");
    expect(hint()).toBe("Log in again to save");
  });

  it("waits out a 429's Retry-After before it asks or saves again", async () => {
    answers.GET = [() => json({}, 429, { "Retry-After": "3" }), () => json([false])];
    await start();
    expect(library("GET")).toHaveLength(1);
    await advance(2999);
    expect(library("GET")).toHaveLength(1);
    expect(state()).toBe("unknown");
    await advance(1);
    expect(library("GET")).toHaveLength(2);
    expect(state()).toBe("unsaved");

    answers.PUT = [() => json({}, 429, { "Retry-After": "5" })];
    await click();
    expect(state()).toBe("unsaved");
    expect(hint()).toBe("Try again in 5 s");
    await advance(2000);
    await click();
    expect(hint()).toBe("Try again in 3 s");
    expect(library("PUT")).toHaveLength(1);
    await advance(3000);
    await click();
    expect(library("PUT")).toHaveLength(2);
    expect(state()).toBe("saved");
  });

  it("never asks for a track that has gone while its question waited out a 429", async () => {
    answers.GET = [() => json({}, 429, { "Retry-After": "3" }), () => json([true])];
    await start();
    const next = "spotify:track:0nextTrack0000000000000";
    host.pushPlayer(record({ track: { ...track, uri: ` ${next}` } }));
    await flush();
    await advance(3000);
    expect(library("GET").map((c) => c.uris)).toEqual([uri, next]);
    expect(state()).toBe("saved");
  });

  it("renews an expired token once and asks again with the new one", async () => {
    let renewals = 0;
    answers.GET = [() => json({ error: { status: 401 } }, 401), () => json([true])];
    host.player(record());
    act(() =>
      render(
        <WidgetView
          localInitData={async () => {
            renewals++;
            await host.files(new Map([["app.conf", `{"token":"T${renewals + 1}","token_time":${Date.now()}}`]]));
          }}
        />,
        container,
      ),
    );
    await flush();
    host.push({ kind: "event", event: "updateState:Mini", payload: { trigger: "click" } });
    await flush();
    await flush();
    expect(state()).toBe("saved");
    expect(library("GET").map((c) => c.auth).at(-1)).not.toBe("Bearer T");
  });

  it.each([
    { what: "another player", playing: record({ player: "mpv" }) },
    { what: "a track that is no Spotify track", playing: record({ track: { ...track, uri: " /org/mpv/track/1" } }) },
    { what: "a local file in Spotify", playing: record({ track: { ...track, uri: " spotify:local:a:b:c:100" } }) },
  ])("is hidden for $what, and nothing is asked", async ({ playing }) => {
    await start(playing);
    expect(heart()).toBeNull();
    expect(calls).toEqual([]);
  });

  it("is hidden until logged in", async () => {
    host.files(new Map([["app.conf", ""]]));
    await start();
    expect(heart()).toBeNull();
    expect(library("GET")).toEqual([]);
  });
});
