import { afterEach, describe, expect, it, vi } from "vitest";
import { isTokenExpiring, renewTokenIfExpiring } from "./tokenAge";

const now = 1_700_000_000_000;

afterEach(() => vi.restoreAllMocks());

describe("token age", () => {
  it.each<[string, number | undefined, boolean]>([
    ["no token loaded", undefined, true],
    ["just issued", now, false],
    ["exactly 50 minutes", now - 3_000_000, false],
    ["50 minutes and 1 ms", now - 3_000_001, true],
  ])("%s: expiring %s", (_name, tokenTime, expiring) => {
    expect(isTokenExpiring(tokenTime, now)).toBe(expiring);
  });

  it.each<[string, number | undefined, string, string[]]>([
    ["fresh", now - 3_000_000, "token all good, no action needed", []],
    ["old", now - 3_000_001, "token is expiring", ["renew", "renewed", "reload"]],
    ["none loaded", undefined, "token is expiring", ["renew", "renewed", "reload"]],
  ])("%s token: logs and steps", async (_name, tokenTime, log, steps) => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    const seen: string[] = [];
    const renew = async () => {
      seen.push("renew");
      await Promise.resolve();
      seen.push("renewed");
    };
    await renewTokenIfExpiring(tokenTime, renew, async () => seen.push("reload"), now);
    expect(info.mock.calls).toEqual([[log]]);
    expect(seen).toEqual(steps);
  });
});
