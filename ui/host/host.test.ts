import { afterEach, beforeEach, describe, expect, it } from "vitest";
import * as app from "./app";
import { Command, type CommandExit } from "./command";
import { emit, listen } from "./events";
import { FakeHost, type HostRequest } from "./fakeHost";
import { readTextFile, writeTextFile } from "./files";
import * as globalShortcut from "./globalShortcut";
import { moveWindow } from "./positioner";
import * as processes from "./process";
import { invoke, setTransport } from "./transport";
import { checkUpdate } from "./updater";
import * as appWindow from "./window";

let host: FakeHost;
beforeEach(() => {
  host = new FakeHost();
});
afterEach(() => host.uninstall());

describe("requests", () => {
  it.each<[string, () => Promise<unknown>, HostRequest]>([
    ["label", () => appWindow.label(), { cmd: "window.label" }],
    ["show", () => appWindow.show(), { cmd: "window.show" }],
    ["hide", () => appWindow.hide(), { cmd: "window.hide" }],
    ["setFocus", () => appWindow.setFocus(), { cmd: "window.setFocus" }],
    ["ignore cursor", () => appWindow.setIgnoreCursorEvents(true), { cmd: "window.setIgnoreCursorEvents", args: { ignore: true } }],
    ["startDragging", () => appWindow.startDragging(), { cmd: "window.startDragging" }],
    ["moveWindow", () => moveWindow("Center"), { cmd: "positioner.moveWindow", args: { position: "Center" } }],
    ["emit", () => emit("updateState:Mini", { trigger: "click" }), { cmd: "event.emit", args: { event: "updateState:Mini", payload: { trigger: "click" } } }],
    ["emit without payload", () => emit("x"), { cmd: "event.emit", args: { event: "x" } }],
    ["checkUpdate", () => checkUpdate(), { cmd: "event.emit", args: { event: "updater:check" } }],
    ["readTextFile", () => readTextFile("app.conf"), { cmd: "fs.readTextFile", args: { path: "app.conf" } }],
    ["writeTextFile", () => writeTextFile("app.conf", "{}"), { cmd: "fs.writeTextFile", args: { path: "app.conf", contents: "{}" } }],
    ["isRegistered", () => globalShortcut.isRegistered("A"), { cmd: "shortcut.isRegistered", args: { accelerator: "A" } }],
    ["register", () => globalShortcut.register("A", () => {}), { cmd: "shortcut.register", args: { accelerator: "A" } }],
    ["unregisterAll", () => globalShortcut.unregisterAll(), { cmd: "shortcut.unregisterAll" }],
    ["exit", () => processes.exit(0), { cmd: "process.exit", args: { code: 0 } }],
    ["relaunch", () => processes.relaunch(), { cmd: "process.relaunch" }],
    ["getName", () => app.getName(), { cmd: "app.name" }],
    ["getVersion", () => app.getVersion(), { cmd: "app.version" }],
  ])("%s", async (_name, call, expected) => {
    host.answer("window.label", "main").answer("shortcut.isRegistered", false);
    host.answer("app.name", "Lumabar").answer("app.version", "0.1.3").answer("fs.readTextFile", "");
    await call();
    expect(host.requests).toEqual([expected]);
  });

  it("sends a command spawn with the page's id and no sidecar", async () => {
    const first = Command.create("get-track", ["-e", "script"]);
    const second = Command.create("play", ["-e", "other"]);
    await first.spawn();
    await second.spawn();
    const [a, b] = host.sent("command.spawn");
    expect(a).toMatchObject({ name: "get-track", args: ["-e", "script"], sidecar: false });
    expect(b).toMatchObject({ name: "play", args: ["-e", "other"], sidecar: false });
    expect(Number.isInteger(a?.id) && (a?.id as number) >= 0).toBe(true);
    expect(b?.id).not.toBe(a?.id);
  });
});

describe("replies", () => {
  it("gives the parsed value", async () => {
    host.answer("fs.readTextFile", "ABC123\n").answer("shortcut.isRegistered", true);
    expect(await readTextFile("hash.conf")).toBe("ABC123\n");
    expect(await globalShortcut.isRegistered("A")).toBe(true);
  });

  it.each<[string, unknown]>([
    ["not JSON", "{oops"],
    ["not text", 42],
    ["the wrong type", JSON.stringify(3)],
  ])("rejects a reply that is %s", async (_name, reply) => {
    setTransport(async () => reply);
    await expect(app.getVersion()).rejects.toThrow("malformed reply to app.version");
  });

  it.each<[string, unknown]>([
    ["a text", "File not in scope"],
    ["a DOMException", new DOMException("File not in scope")],
    ["an Error", new Error("File not in scope")],
  ])("turns a refusal given as %s into an Error with the text", async (_name, reason) => {
    setTransport(() => Promise.reject(reason));
    const err = await invoke("fs.readTextFile", { path: "../x" }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).toBe("File not in scope");
  });

  it("rejects a refused spawn with the host's text and drops its later pushes", async () => {
    host.refuse("command.spawn", "Scoped command argument at position 1 was found, but failed regex validation");
    const command = Command.create("get-track", ["-e", ""]);
    const lines: string[] = [];
    command.stdout.on("data", (line) => lines.push(line));
    await expect(command.spawn()).rejects.toThrow(/^Scoped command argument at position 1/);
    const id = host.sent("command.spawn")[0]?.id as number;
    host.push({ kind: "command", id, type: "stdout", data: "late" });
    expect(lines).toEqual([]);
  });
});

describe("command pushes", () => {
  async function started(name: string) {
    const command = Command.create(name, ["-e", name]);
    const seen: string[] = [];
    command.stdout.on("data", (line) => seen.push(`out:${line}`));
    command.stderr.on("data", (line) => seen.push(`err:${line}`));
    command.on("error", (text) => seen.push(`error:${text}`));
    command.on("close", (exit: CommandExit) => seen.push(`close:${exit.code}/${exit.signal}`));
    await command.spawn();
    const id = host.sent("command.spawn").at(-1)?.id as number;
    return { id, seen };
  }

  it("routes lines by id, in order, before the end, and nothing after it", async () => {
    const a = await started("get-track");
    const b = await started("get-timestamp");
    const c = await started("play");
    host.push({ kind: "command", id: a.id, type: "stdout", data: "one" });
    host.push({ kind: "command", id: b.id, type: "stdout", data: "b-line" });
    host.push({ kind: "command", id: a.id, type: "stderr", data: "warn" });
    host.push({ kind: "command", id: a.id, type: "stdout", data: "two" });
    host.push({ kind: "command", id: a.id, type: "close", data: { code: 1, signal: null } });
    host.push({ kind: "command", id: a.id, type: "stdout", data: "after close" });
    host.push({ kind: "command", id: b.id, type: "close", data: { code: null, signal: 9 } });
    // An error ends a command in place of close.
    host.push({ kind: "command", id: c.id, type: "error", data: "broken pipe" });
    host.push({ kind: "command", id: c.id, type: "close", data: { code: 0, signal: null } });
    expect(a.seen).toEqual(["out:one", "err:warn", "out:two", "close:1/null"]);
    expect(b.seen).toEqual(["out:b-line", "close:null/9"]);
    expect(c.seen).toEqual(["error:broken pipe"]);
  });
});

describe("event pushes", () => {
  it("delivers payloads to every handler of the name through one host subscription", async () => {
    const got: string[] = [];
    const offA = await listen<{ trigger: string }>("updateState:Mini", (p) => got.push(`a:${p.trigger}`));
    const offB = await listen<{ trigger: string }>("updateState:Mini", (p) => got.push(`b:${p.trigger}`));
    host.push({ kind: "event", event: "updateState:Mini", payload: { trigger: "click" } });
    host.push({ kind: "event", event: "updateState:Widget", payload: { isMiniActive: true } });
    expect(got).toEqual(["a:click", "b:click"]);
    expect(host.sent("event.listen")).toEqual([{ event: "updateState:Mini" }]);

    await offA();
    expect(host.sent("event.unlisten")).toEqual([]);
    host.push({ kind: "event", event: "updateState:Mini", payload: { trigger: "again" } });
    expect(got).toEqual(["a:click", "b:click", "b:again"]);

    await offB();
    await offB();
    expect(host.sent("event.unlisten")).toEqual([{ event: "updateState:Mini" }]);
    host.push({ kind: "event", event: "updateState:Mini", payload: { trigger: "gone" } });
    expect(got).toHaveLength(3);
  });

  it("keeps one registration per listen even for the same function", async () => {
    const got: unknown[] = [];
    const handler = (p: unknown) => got.push(p);
    const off1 = await listen("same", handler);
    const off2 = await listen("same", handler);
    await off1();
    host.push({ kind: "event", event: "same", payload: 1 });
    expect(got).toEqual([1]);
    await off2();
  });

  it("subscribes afresh after the last handler went or a listen was refused", async () => {
    host.refuse("event.listen", "not allowed");
    await expect(listen("x", () => {})).rejects.toThrow("not allowed");
    host.answer("event.listen", null);
    const got: unknown[] = [];
    const off = await listen("x", (p) => got.push(p));
    await off();
    const offAgain = await listen("x", (p) => got.push(p));
    host.push({ kind: "event", event: "x", payload: "p" });
    expect(got).toEqual(["p"]);
    expect(host.sent("event.listen")).toHaveLength(3);
    await offAgain();
  });
});

describe("shortcut pushes", () => {
  it("calls the handler of the pressed accelerator until all are unregistered", async () => {
    let presses = 0;
    await globalShortcut.register("CommandOrControl+Shift+Space", () => presses++);
    host.push({ kind: "shortcut", accelerator: "CommandOrControl+Shift+Space" });
    host.push({ kind: "shortcut", accelerator: "Alt+X" });
    expect(presses).toBe(1);
    await globalShortcut.unregisterAll();
    host.push({ kind: "shortcut", accelerator: "CommandOrControl+Shift+Space" });
    expect(presses).toBe(1);
  });

  it("does not keep a handler the host refused", async () => {
    host.refuse("shortcut.register", "shortcut taken");
    let presses = 0;
    await expect(globalShortcut.register("Alt+Y", () => presses++)).rejects.toThrow("shortcut taken");
    host.push({ kind: "shortcut", accelerator: "Alt+Y" });
    expect(presses).toBe(0);
  });
});

it.each<[string, unknown]>([
  ["null", null],
  ["text", "event"],
  ["an unknown kind", { kind: "nope" }],
  ["an unknown kind with an event's fields", { kind: "nope", event: "probe", payload: 2 }],
  ["an event without a name", { kind: "event", payload: 1 }],
  ["a command for no id", { kind: "command", id: 9999, type: "stdout", data: "x" }],
])("ignores a push of %s", async (_name, message) => {
  const fired: string[] = [];
  const off = await listen("probe", (p) => fired.push(`event:${String(p)}`));
  const command = Command.create("get-track", ["-e", "probe"]);
  command.stdout.on("data", (line) => fired.push(`out:${line}`));
  command.stderr.on("data", (line) => fired.push(`err:${line}`));
  command.on("error", (text) => fired.push(`error:${text}`));
  command.on("close", () => fired.push("close"));
  await command.spawn();
  const id = host.sent("command.spawn")[0]?.id as number;
  await globalShortcut.register("Alt+P", () => fired.push("shortcut"));

  expect(() => window.__lumabarPush?.(message)).not.toThrow();
  expect(fired).toEqual([]);

  // Each of them still hears its own push: the silence above was not for want of a handler.
  window.__lumabarPush?.({ kind: "event", event: "probe", payload: 1 });
  window.__lumabarPush?.({ kind: "command", id, type: "stdout", data: "line" });
  window.__lumabarPush?.({ kind: "shortcut", accelerator: "Alt+P" });
  window.__lumabarPush?.({ kind: "command", id, type: "close", data: { code: 0, signal: null } });
  expect(fired).toEqual(["event:1", "out:line", "shortcut", "close"]);
  await off();
  await globalShortcut.unregisterAll();
});
