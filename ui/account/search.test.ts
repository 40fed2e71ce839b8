import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SearchError, TrackSearch } from "./search";

const items = [{ uri: "spotify:track:1", name: "Song", artists: [{ name: "Artist" }], album: { images: [{ url: "u" }] } }];
let fetchMock: ReturnType<typeof vi.fn>;

function answer(status: number, body: unknown) {
  fetchMock.mockImplementationOnce(async () => new Response(JSON.stringify(body), { status, headers: { "x-seen": "yes" } }));
}
function lastRequest(): { url: string; headers: Record<string, string> } {
  const [url, init] = fetchMock.mock.calls.at(-1) as [string, RequestInit];
  return { url, headers: init.headers as Record<string, string> };
}

beforeEach(() => {
  fetchMock = vi.fn();
  vi.stubGlobal("fetch", fetchMock);
});
afterEach(() => vi.unstubAllGlobals());

describe("search address", () => {
  it.each<[string, string, string]>([
    ["api.spotify.com", "a b", "https://api.spotify.com/v1/search/?type=track&q=a%20b"],
    ["api.spotify.com:443", "&", "https://api.spotify.com/v1/search/?type=track&q=%26"],
    ["127.0.0.1:8443", "=", "https://127.0.0.1:8443/v1/search/?type=track&q=%3D"],
    ["api.spotify.com", "#+/?", "https://api.spotify.com/v1/search/?type=track&q=%23%2B%2F%3F"],
    ["api.spotify.com", "Café Ñu", "https://api.spotify.com/v1/search/?type=track&q=Caf%C3%A9%20%C3%91u"],
    ["api.spotify.com", "日本😀", "https://api.spotify.com/v1/search/?type=track&q=%E6%97%A5%E6%9C%AC%F0%9F%98%80"],
  ])("host %s, query %j", async (host, query, url) => {
    answer(200, { tracks: { items } });
    await new TrackSearch(host).findTracks(query);
    expect(lastRequest().url).toBe(url);
  });

  it("leaves only A-Z a-z 0-9 - _ . ! ~ * ' ( ) unescaped among the ASCII characters", async () => {
    const ascii = Array.from({ length: 128 }, (_, code) => String.fromCharCode(code)).join("");
    answer(200, { tracks: { items } });
    await new TrackSearch("api.spotify.com").findTracks(ascii);
    const q = lastRequest().url.split("&q=")[1];
    const expected = [...ascii]
      .map((c) => (/[A-Za-z0-9\-_.!~*'()]/.test(c) ? c : `%${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0")}`))
      .join("");
    expect(q).toBe(expected);
  });
});

describe("token and answers", () => {
  it("goes without Authorization until a token is set, then uses it after a failure", async () => {
    const search = new TrackSearch("api.spotify.com");
    answer(401, { error: { status: 401, message: "No token provided" } });
    const err = await search.findTracks("abc").catch((e: unknown) => e);
    expect(lastRequest().headers).not.toHaveProperty("Authorization");
    expect(err).toBeInstanceOf(SearchError);
    expect(err).toMatchObject({ status: 401, body: { error: { status: 401, message: "No token provided" } } });
    expect((err as SearchError).headers?.get("x-seen")).toBe("yes");

    search.setSearchToken("T1");
    answer(200, { tracks: { items } });
    const ok = await search.findTracks("abc");
    expect(lastRequest().headers).toEqual({ Authorization: "Bearer T1" });
    expect(ok.status).toBe(200);
    expect(ok.body.tracks.items).toEqual(items);
    expect(ok.headers.get("x-seen")).toBe("yes");
  });

  it.each<[string, () => void, number | undefined]>([
    ["a body without tracks", () => answer(200, { albums: {} }), 200],
    ["tracks without an items list", () => answer(200, { tracks: { items: {} } }), 200],
    ["a body that is not JSON", () => fetchMock.mockResolvedValueOnce(new Response("<html>", { status: 200 })), 200],
    ["status 503", () => answer(503, { tracks: { items } }), 503],
    ["no connection", () => fetchMock.mockRejectedValueOnce(new TypeError("Failed to fetch")), undefined],
  ])("fails on %s", async (_name, arrange, status) => {
    arrange();
    const err = await new TrackSearch("api.spotify.com").findTracks("x").catch((e: unknown) => e);
    expect(err).toBeInstanceOf(SearchError);
    expect((err as SearchError).status).toBe(status);
  });
});
