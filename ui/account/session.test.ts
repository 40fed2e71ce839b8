import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../host/fakeHost";
import { authorizeUrl, fetchInitData } from "./accountService";
import { getDataWithHash } from "./session";

const base = "https://account.example.test";
const hash = "ABC123";
const token = "BQ-secret-token";

let host: FakeHost;
let folder: Map<string, string>;
let fetchMock: ReturnType<typeof vi.fn>;
let errorLog: ReturnType<typeof vi.spyOn>;

function answer(status: number, body: string) {
  fetchMock.mockImplementation(async () => new Response(body, { status }));
}

beforeEach(() => {
  folder = new Map([["app.conf", ""]]);
  host = new FakeHost().files(folder);
  window.__LUMABAR__ = { label: "settings", settings: { accountApiBase: base } };
  fetchMock = vi.fn();
  vi.stubGlobal("fetch", fetchMock);
  errorLog = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  host.uninstall();
  delete window.__LUMABAR__;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

it("builds the login address on the account service's own confirmation page", () => {
  expect(
    authorizeUrl({
      spotifyClientId: "5f1c0e8a2b7d4c93a6e1f0b2d8c4a715",
      accountApiBase: "https://account.lumabar.app",
    }),
  ).toBe("https://account.lumabar.app/link?client_id=5f1c0e8a2b7d4c93a6e1f0b2d8c4a715");
});

it.each([
  ["ABC123", `${base}/init?hash=ABC123`],
  ["ABC123\n", `${base}/init?hash=ABC123%0A`],
  ["A&B=C", `${base}/init?hash=A%26B%3DC`],
])("asks for the token of hash %j at %s", async (given, url) => {
  answer(200, "{}");
  await fetchInitData(given);
  expect(fetchMock.mock.calls).toEqual([[url]]);
});

describe("getDataWithHash", () => {
  it.each<[string, number, string, string | undefined, { email: string | undefined } | undefined]>([
    ["a full answer", 200, `{"access_token":"${token}","email":"a@b.c","token_time":1700000000000,"x":1}`,
      `{"token":"${token}","token_time":1700000000000}`, { email: "a@b.c" }],
    ["an answer without token_time", 200, `{"access_token":"${token}","email":"a@b.c"}`, `{"token":"${token}"}`, { email: "a@b.c" }],
    ["an answer without email", 299, `{"access_token":"${token}","token_time":5}`, `{"token":"${token}","token_time":5}`, { email: undefined }],
    ["an answer without access_token", 200, '{"email":"a@b.c","token_time":5}', undefined, undefined],
    ["an answer with an empty access_token", 200, '{"access_token":"","email":"a@b.c"}', undefined, undefined],
    ["an answer that is not an object", 200, '["T"]', undefined, undefined],
  ])("%s", async (_name, status, body, written, report) => {
    answer(status, body);
    expect(await getDataWithHash(hash)).toEqual(report);
    expect(host.sent("fs.writeTextFile")).toEqual(written === undefined ? [] : [{ path: "app.conf", contents: written }]);
    expect(errorLog).not.toHaveBeenCalled();
  });

  it.each<[string, () => void, string]>([
    ["status 500", () => answer(500, `{"access_token":"${token}"}`), "init request failed with status 500"],
    ["status 300", () => answer(300, `{"access_token":"${token}"}`), "init request failed with status 300"],
    ["no connection", () => fetchMock.mockRejectedValue(new TypeError(`Failed to fetch ${base}/init?hash=${hash}`)),
      "init request could not reach the account service"],
    ["a body that is not JSON", () => answer(200, `token ${token}`), "init answer is not JSON"],
  ])("logs a failed request (%s) twice and reports nothing", async (_name, arrange, message) => {
    arrange();
    expect(await getDataWithHash(hash)).toBeUndefined();
    expect(errorLog.mock.calls.map(([text, err]) => [text, (err as Error).message])).toEqual([
      ["Error fetching data:", message],
      ["Error in getDataWithHash:", message],
    ]);
    expect(host.sent("fs.writeTextFile")).toEqual([]);
    expect(folder.get("app.conf")).toBe("");
  });

  it("logs a failed write and reports nothing", async () => {
    answer(200, `{"access_token":"${token}","email":"a@b.c"}`);
    host.refuse("fs.writeTextFile", "Permission denied");
    expect(await getDataWithHash(hash)).toBeUndefined();
    expect(errorLog.mock.calls.map(([text, err]) => [text, (err as Error).message])).toEqual([
      ["Error in getDataWithHash:", "Permission denied"],
    ]);
  });

  it("writes neither the hash nor the token to the log", async () => {
    const cases = [
      () => answer(500, `{"access_token":"${token}"}`),
      () => fetchMock.mockRejectedValue(new TypeError(`Failed to fetch ${base}/init?hash=${hash}`)),
      () => answer(200, `not json ${token}`),
    ];
    for (const arrange of cases) {
      arrange();
      await getDataWithHash(hash);
    }
    const logged = errorLog.mock.calls.flat().map((part: unknown) => (part instanceof Error ? `${part.message} ${String(part.cause)}` : String(part)));
    expect(logged.join("\n")).not.toMatch(new RegExp(`${hash}|${token}`));
  });
});
