import { describe, expect, it } from "vitest";
import { formatDecimal } from "./decimal";

describe("formatDecimal", () => {
  it.each([
    [53.75, "53.75"],
    [0, "0"],
    [-0, "0"],
    [7, "7"],
    [0.1, "0.1"],
    [-2.5, "-2.5"],
    [1e21, "1000000000000000000000"],
    [1.5e22, "15000000000000000000000"],
    [-1.25e23, "-125000000000000000000000"],
    [1e-7, "0.0000001"],
    [1.5e-7, "0.00000015"],
    [-3.25e-9, "-0.00000000325"],
    [0.000001, "0.000001"],
  ])("%s -> %s", (value, want) => {
    expect(formatDecimal(value)).toBe(want);
  });

  it.each([Number.MAX_VALUE, Number.MIN_VALUE, -Number.MIN_VALUE, 1 / 3, 2 ** 70 + 2 ** 20, 123.456e-12, 9.87654321e30])(
    "%s reads back unchanged from a plain decimal",
    (value) => {
      const text = formatDecimal(value);
      expect(text).toMatch(/^-?\d+(\.\d+)?$/);
      expect(Number(text)).toBe(value);
    },
  );

  it.each([NaN, Infinity, -Infinity])("%s has no decimal form", (value) => {
    expect(formatDecimal(value)).toBeNull();
  });
});
