import { describe, expect, it } from "vitest";
import { acceleratorOf, shownAccelerator } from "./accelerator";

const press = (key: string, code: string, mods: string = "") => ({
  key,
  code,
  ctrlKey: mods.includes("c"),
  altKey: mods.includes("a"),
  shiftKey: mods.includes("s"),
  metaKey: mods.includes("m"),
});

describe("the recorder", () => {
  it.each([
    ["Ctrl+Alt+K", press("k", "KeyK", "ca"), "Control+Alt+K"],
    ["Ctrl+Shift+Space", press(" ", "Space", "cs"), "Control+Shift+Space"],
    ["Super+F5", press("F5", "F5", "m"), "Super+F5"],
    ["a function key alone", press("F9", "F9"), "F9"],
    ["Shift with a function key", press("F12", "F12", "s"), "Shift+F12"],
    ["Alt+Shift+digit, by the key's place", press("!", "Digit1", "as"), "Alt+Shift+1"],
    ["the layout's own letter", press("z", "KeyY", "c"), "Control+Z"],
    ["Ctrl+Up", press("ArrowUp", "ArrowUp", "c"), "Control+Up"],
  ])("takes %s", (_what, event, accelerator) => {
    expect(acceleratorOf(event)).toBe(accelerator);
  });

  it.each([
    ["a plain letter", press("a", "KeyA")],
    ["Shift with a letter, which types it", press("A", "KeyA", "s")],
    ["a modifier alone", press("Control", "ControlLeft", "c")],
    ["Ctrl with a key no desktop grabs by name", press("ä", "Quote", "c")],
    ["F25", press("F25", "F25", "c")],
  ])("refuses %s", (_what, event) => {
    expect(acceleratorOf(event)).toBeNull();
  });

  it.each([
    ["CommandOrControl+Shift+Space", "Ctrl+Shift+Space"],
    ["Control+Alt+K", "Ctrl+Alt+K"],
    ["Super+F5", "Super+F5"],
    ["cmd+shift+p", "Super+Shift+P"],
    ["Alt+space", "Alt+Space"],
  ])("shows %s as %s", (accelerator, shown) => {
    expect(shownAccelerator(accelerator)).toBe(shown);
  });
});
