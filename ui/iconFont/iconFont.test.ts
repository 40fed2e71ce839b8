// @vitest-environment node
import { convert } from "fontverter";
import { Blob, Face } from "harfbuzzjs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { settingsTabs } from "../views/settings/tabs";
import { codePointOf, iconCss, svgFontSubset } from "./glyphs";
import { writeIconFont } from "./plugin";

const remixCss = `
.ri-refresh-fill:before { content: "\\f063"; }
.ri-refresh-line:before { content: "\\f064"; }
.ri-dashboard-2-line:before { content: "\\ec10"; }
`;

describe("code points", () => {
  it.each([
    ["refresh", 0xf064],
    ["dashboard-2", 0xec10],
  ])("of %s's outline glyph", (name, codePoint) => {
    expect(codePointOf(remixCss, name)).toBe(codePoint);
  });

  it.each(["login-circle", "refresh-f", "dashboard"])("none for %s: the build stops", (name) => {
    expect(() => codePointOf(remixCss, name)).toThrow(`the icon font has no glyph ri-${name}-line`);
  });
});

it("keeps the SVG font's head and only the named glyphs", () => {
  const svg = `<svg><defs><font id="remixicon" horiz-adv-x="1200">
    <font-face font-family="remixicon" units-per-em="1200" />
    <missing-glyph horiz-adv-x="0" />
    <glyph glyph-name="a"
      unicode="&#xEA01;" d="M0 0z" />
    <glyph glyph-name="b" unicode="&#xEC10;"
      horiz-adv-x="1200" d="M1 1z" />
    <glyph glyph-name="c" unicode="&#xF064;" d="M2 2z" />
  </font></defs></svg>`;
  const cut = svgFontSubset(svg, [0xec10, 0xf064]);
  expect(cut.match(/glyph-name="\w"/g)).toEqual(['glyph-name="b"', 'glyph-name="c"']);
  expect(cut).toContain('<font-face font-family="remixicon" units-per-em="1200" />');
  expect(cut).toContain('<missing-glyph horiz-adv-x="0" />');
});

it("names one file of each format and a rule per icon", () => {
  const css = iconCss("remixicon", [{ name: "refresh", codePoint: 0xf064 }]);
  expect([...css.matchAll(/url\("([^"]+)"\)/g)].map((m) => m[1])).toEqual([
    "./remixicon.eot",
    "./remixicon.eot#iefix",
    "./remixicon.woff2",
    "./remixicon.woff",
    "./remixicon.ttf",
    "./remixicon.svg#remixicon",
  ]);
  expect(css).toContain('.ri-refresh-line:before {\n  content: "\\f064";\n}');
});

describe("the built font", () => {
  const names = settingsTabs.map((tab) => tab.icon);
  let folder: string;
  // Remix Icon 4.8.0's outline glyphs of the tabs' icons, in code point order:
  // dashboard-2, equalizer, login-circle, refresh.
  const expected = [0xec10, 0xec9d, 0xeed6, 0xf064];

  beforeAll(async () => {
    folder = await mkdtemp(join(tmpdir(), "icon-font-"));
    await writeIconFont(names, folder);
  }, 30_000);
  afterAll(() => rm(folder, { recursive: true, force: true }));

  const file = (ext: string) => readFile(join(folder, `remixicon.${ext}`));
  const codePoints = (sfnt: Uint8Array) => [...new Face(new Blob(sfnt)).collectUnicodes()].sort((a, b) => a - b);

  it.each(["ttf", "woff", "woff2"])("%s maps exactly the views' icons", async (ext) => {
    expect(codePoints(await convert(await file(ext), "sfnt"))).toEqual(expected);
  });

  it("eot wraps the same TrueType font", async () => {
    const eot = await file("eot");
    const view = new DataView(eot.buffer, eot.byteOffset, eot.byteLength);
    expect(view.getUint32(0, true)).toBe(eot.length);
    expect(view.getUint16(34, true)).toBe(0x504c);
    const fontData = eot.subarray(eot.length - view.getUint32(4, true));
    expect(Buffer.from(fontData).equals(await file("ttf"))).toBe(true);
  });

  it("svg holds one glyph per icon", async () => {
    const unicodes = [...(await file("svg")).toString().matchAll(/unicode="&#x([0-9a-f]+);"/gi)];
    expect(unicodes.map((m) => parseInt(m[1]!, 16)).sort((a, b) => a - b)).toEqual(expected);
  });
});
