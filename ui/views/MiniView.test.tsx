import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { advance, flush } from "../testing/settle";
import { FakeHost, type CommandOutcome } from "../host/fakeHost";
import { artworkScript } from "../player/scripts";
import { MiniView } from "./MiniView";
import { placeholderArtwork } from "./placeholder";

const shortcut = "CommandOrControl+Shift+Space";
let host: FakeHost;
let container: HTMLElement;
let artwork: CommandOutcome;

async function start(registered: boolean) {
  host.answer("shortcut.isRegistered", registered);
  act(() => render(<MiniView />, container));
  await flush();
}

const image = () => container.querySelector("img") as HTMLImageElement;
const cmds = () => host.requests.map((r) => r.cmd);

beforeEach(() => {
  vi.useFakeTimers();
  artwork = { code: 1 };
  host = new FakeHost().commands(() => artwork);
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

it("moves to the top right, registers the shortcut when free, listens; its press expands", async () => {
  await start(false);
  expect(host.requests).toEqual([
    { cmd: "positioner.moveWindow", args: { position: "TopRight" } },
    { cmd: "shortcut.isRegistered", args: { accelerator: shortcut } },
    { cmd: "event.listen", args: { event: "updateState:Widget" } },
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

it("shows the placeholder, then each artwork the poll brings; a failure keeps the last", async () => {
  await start(false);
  expect(image().getAttribute("src")).toBe(placeholderArtwork);
  expect(image().alt).toBe("test");
  await advance(899);
  expect(host.sent("command.spawn")).toEqual([]);
  artwork = { line: "https://i.example.test/b.jpg" };
  await advance(1);
  expect(host.sent("command.spawn").map((a) => (a?.args as string[])[1])).toEqual([artworkScript]);
  expect(image().getAttribute("src")).toBe("https://i.example.test/b.jpg");
  artwork = { code: 1 };
  await advance(900);
  expect(image().getAttribute("src")).toBe("https://i.example.test/b.jpg");
  artwork = { code: 0 }; // no line: no image, its place kept
  await advance(900);
  expect(image().className).toBe("artwork empty");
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

it("unregisters every shortcut and stops polling when it ends", async () => {
  await start(false);
  act(() => render(null, container));
  await flush();
  expect(cmds().at(-1)).toBe("shortcut.unregisterAll");
  await advance(5000);
  expect(host.sent("command.spawn")).toEqual([]);
});
