import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeHost } from "../host/fakeHost";
import { loadAccessToken } from "./session";
import { readInstallHash, readSessionRecord, writeSessionRecord } from "./sessionFiles";

let host: FakeHost;
let folder: Map<string, string>;
beforeEach(() => {
  folder = new Map();
  host = new FakeHost().files(folder);
});
afterEach(() => host.uninstall());

describe("app.conf", () => {
  // Nothing loaded (undefined) and a token loaded without a time ({tokenTime: undefined})
  // differ: the widget keeps its time in the first case and renews in the second.
  it.each<[string, string | undefined, string | undefined, { tokenTime: number | undefined } | undefined]>([
    ["missing", undefined, undefined, undefined],
    ["empty", "", undefined, undefined],
    ["not JSON", "token=abc", undefined, undefined],
    ["a JSON array", '["T"]', undefined, undefined],
    ["JSON null", "null", undefined, undefined],
    ["a JSON number", "1700", undefined, undefined],
    ["a record with an empty token", '{"token":""}', undefined, undefined],
    ["a record with a non-text token", '{"token":7,"token_time":5}', undefined, undefined],
    ["a record without token_time", '{"token":"T"}', "T", { tokenTime: undefined }],
    ["a record with a non-numeric token_time", '{"token":"T","token_time":"5"}', "T", { tokenTime: undefined }],
    ["a full record", '{"token":"T","token_time":1700000000000}', "T", { tokenTime: 1700000000000 }],
  ])("%s: loadAccessToken sets %s and gives %j", async (_name, content, token, loaded) => {
    if (content !== undefined) folder.set("app.conf", content);
    for (let load = 0; load < 2; load++) {
      const set: string[] = [];
      expect(await loadAccessToken((t) => set.push(t))).toEqual(loaded);
      expect(set).toEqual(token === undefined ? [] : [token]);
    }
  });

  it.each<[string, string | undefined]>([
    ["missing", undefined],
    ["not JSON", "{"],
    ["not an object", '"T"'],
  ])("readSessionRecord fails when the file is %s", async (_name, content) => {
    if (content !== undefined) folder.set("app.conf", content);
    await expect(readSessionRecord()).rejects.toThrow();
  });

  it.each<[string, Parameters<typeof writeSessionRecord>[0], string]>([
    ["token then token_time", { token_time: 1700000000000, token: "BQ x" }, '{"token":"BQ x","token_time":1700000000000}'],
    ["token alone", { token: "T" }, '{"token":"T"}'],
  ])("writeSessionRecord writes %s as compact JSON", async (_name, record, text) => {
    await writeSessionRecord(record);
    expect(host.sent("fs.writeTextFile")).toEqual([{ path: "app.conf", contents: text }]);
    expect(await readSessionRecord()).toEqual(JSON.parse(text));
  });
});

it.each(["ABC123", "ABC123\n", ""])("readInstallHash gives %j unchanged", async (content) => {
  folder.set("hash.conf", content);
  expect(await readInstallHash()).toBe(content);
});
