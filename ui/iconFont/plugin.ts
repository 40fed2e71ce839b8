// The page's icon font, built at each page build from the remixicon package with only the
// glyphs the views name, in the five formats the page serves: the full font is megabytes.
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import subsetFont from "subset-font";
import ttf2eot from "ttf2eot";
import type { Plugin } from "vite";
import { codePointOf, iconCss, svgFontSubset } from "./glyphs";

/** What the page imports for the font and its icon classes. */
export const iconFontModule = "virtual:icon-font.css";
const family = "remixicon";

/** Writes the cut-down font files and their style sheet into folder; gives the sheet's path. */
export async function writeIconFont(names: readonly string[], folder: string): Promise<string> {
  const source = dirname(createRequire(import.meta.url).resolve("remixicon/fonts/remixicon.css"));
  const read = (ext: string) => readFile(join(source, `${family}.${ext}`));
  const css = (await read("css")).toString("utf8");
  const glyphs = names.map((name) => ({ name, codePoint: codePointOf(css, name) }));
  const codePoints = glyphs.map((glyph) => glyph.codePoint);
  const text = String.fromCodePoint(...codePoints);
  const ttf = await read("ttf");
  const [truetype, woff, woff2] = await Promise.all(
    (["truetype", "woff", "woff2"] as const).map((targetFormat) => subsetFont(ttf, text, { targetFormat })),
  );
  const svg = svgFontSubset((await read("svg")).toString("utf8"), codePoints);

  await mkdir(folder, { recursive: true });
  const write = (ext: string, data: string | Uint8Array) => writeFile(join(folder, `${family}.${ext}`), data);
  await Promise.all([
    write("ttf", truetype),
    write("woff", woff),
    write("woff2", woff2),
    write("eot", ttf2eot(new Uint8Array(truetype))),
    write("svg", svg),
  ]);
  const sheet = join(folder, "icons.css");
  await writeFile(sheet, iconCss(family, glyphs));
  return sheet;
}

/** Serves iconFontModule as a sheet built for these icon names. */
export function iconFont(names: readonly string[]): Plugin {
  let root = ".";
  let sheet: Promise<string> | undefined;
  return {
    name: "lumabar-icon-font",
    configResolved(config) {
      root = config.root;
    },
    resolveId(id) {
      if (id !== iconFontModule) return null;
      // Built files go where the build's other caches are, out of the sources.
      sheet ??= writeIconFont(names, join(root, "node_modules", ".cache", "icon-font"));
      return sheet;
    },
  };
}
