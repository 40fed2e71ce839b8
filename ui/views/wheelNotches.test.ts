import { describe, expect, it } from "vitest";
import { WheelNotches } from "./wheelNotches";

describe("WheelNotches", () => {
  it.each([
    ["a mouse wheel's notches, each whole", [40, 40, -40], 0, [1, 1, -1]],
    ["a touchpad's small deltas, added up", [15, 15, 15, 15, 15, 5], 0, [0, 0, 1, 0, 0, 1]],
    ["a turn back takes from what was added", [30, -20, 35], 0, [0, 0, 1]],
    ["two notches in one event", [-80], 0, [-2]],
    ["lines, three a notch", [1, 1, 1, -3], 1, [0, 0, 1, -1]],
    ["pages, one a notch", [1, -1], 2, [1, -1]],
  ])("%s", (_what, deltas, deltaMode, notches) => {
    const wheel = new WheelNotches();
    expect(deltas.map((deltaY) => wheel.add({ deltaY, deltaMode }))).toEqual(notches);
  });
});
