// The text side of the page's icon font: which code point an icon has, the SVG font and the
// style sheet cut down to the icons the views use.

/** The code point of the outline glyph "ri-" + name + "-line" in Remix Icon's style sheet. */
export function codePointOf(css: string, name: string): number {
  const escaped = name.replace(/[^a-z0-9]/g, (c) => `\\${c}`);
  const rule = new RegExp(`\\.ri-${escaped}-line:before\\s*\\{\\s*content:\\s*"\\\\([0-9a-f]+)"`, "i").exec(css);
  if (!rule?.[1]) throw new Error(`the icon font has no glyph ri-${name}-line`);
  return parseInt(rule[1], 16);
}

/** The SVG font with only the glyphs of these code points. */
export function svgFontSubset(svg: string, codePoints: readonly number[]): string {
  const kept = new Set(codePoints);
  return svg.replace(/\s*<glyph\b[\s\S]*?\/>/g, (glyph) => {
    const unicode = /\bunicode="&#x([0-9a-f]+);"/i.exec(glyph);
    return unicode?.[1] && kept.has(parseInt(unicode[1], 16)) ? glyph : "";
  });
}

export type IconGlyph = { name: string; codePoint: number };

/** The font face in its five formats (file names relative to the sheet) and one rule per icon. */
export function iconCss(family: string, glyphs: readonly IconGlyph[]): string {
  const file = (ext: string) => `./${family}.${ext}`;
  const rules = glyphs.map(
    ({ name, codePoint }) => `.ri-${name}-line:before {\n  content: "\\${codePoint.toString(16)}";\n}\n`,
  );
  return `@font-face {
  font-family: "${family}";
  src: url("${file("eot")}");
  src:
    url("${file("eot")}#iefix") format("embedded-opentype"),
    url("${file("woff2")}") format("woff2"),
    url("${file("woff")}") format("woff"),
    url("${file("ttf")}") format("truetype"),
    url("${file("svg")}#${family}") format("svg");
  font-display: swap;
}

[class^="ri-"],
[class*=" ri-"] {
  font-family: "${family}" !important;
  font-style: normal;
  -webkit-font-smoothing: antialiased;
}

${rules.join("\n")}`;
}
