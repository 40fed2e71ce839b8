import { describe, expect, it } from "vitest";
import { type WheelTurn, WheelNotches } from "./wheelNotches";

// As WebKitGTK reports a notch of a mouse wheel turned towards the user.
const notch = (n = 1): WheelTurn => ({ deltaY: 22 * n, deltaMode: 0, wheelDeltaY: -120 * n });

describe("WheelNotches", () => {
  it.each<[string, WheelTurn[], number[]]>([
    ["a mouse wheel's notches, each whole", [notch(), notch(), notch(-1)], [1, 1, -1]],
    ["two notches in one event", [notch(-2)], [-2]],
    ["a touchpad's small deltas, added up", [notch(0.25), notch(0.25), notch(0.25), notch(0.3), notch(0.2)], [0, 0, 0, 1, 0]],
    ["a turn back takes from what was added", [notch(0.75), notch(-0.5), notch(0.8)], [0, 0, 1]],
    ["without wheelDeltaY: pixels, 100 a notch", [{ deltaY: 60, deltaMode: 0 }, { deltaY: 60, deltaMode: 0 }], [0, 1]],
    ["without wheelDeltaY: lines, three a notch", [1, 1, 1, -3].map((deltaY) => ({ deltaY, deltaMode: 1 })), [0, 0, 1, -1]],
    ["without wheelDeltaY: pages, one a notch", [{ deltaY: 1, deltaMode: 2 }], [1]],
  ])("%s", (_what, turns, notches) => {
    const wheel = new WheelNotches();
    expect(turns.map((turn) => wheel.add(turn))).toEqual(notches);
  });
});
