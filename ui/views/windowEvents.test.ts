import { afterEach, beforeEach, expect, it } from "vitest";
import { FakeHost } from "../host/fakeHost";
import { emitMiniClick, emitWidgetCollapsed, listenMiniClick } from "./windowEvents";

let host: FakeHost;
beforeEach(() => {
  host = new FakeHost();
});
afterEach(() => host.uninstall());

it("sends both events with their one-field payloads", async () => {
  await emitMiniClick();
  await emitWidgetCollapsed();
  expect(host.sent("event.emit")).toEqual([
    { event: "updateState:Mini", payload: { trigger: "click" } },
    { event: "updateState:Widget", payload: { isMiniActive: true } },
  ]);
});

it.each<[string, unknown, number]>([
  ["a click", { trigger: "click" }, 1],
  ["another trigger", { trigger: "hover" }, 0],
  ["no payload", undefined, 0],
  ["a null payload", null, 0],
  ["a text payload", "click", 0],
])("the widget's listener acts on %s %i times", async (_name, payload, clicks) => {
  let seen = 0;
  const unlisten = await listenMiniClick(() => seen++);
  host.push({ kind: "event", event: "updateState:Mini", payload });
  expect(seen).toBe(clicks);
  await unlisten();
});
