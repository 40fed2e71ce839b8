/**
 * Cuts a text longer than limit to its first keep characters and "...". Lengths are
 * UTF-16 code units, as the texts arrive; a cut that would split a character outside the basic
 * plane (an emoji, a rare CJK ideograph) falls before it, so no half of one is ever shown.
 */
export function shorten(text: string, limit: number, keep: number): string {
  if (text.length <= limit) return text;
  const splits = isHighSurrogate(text.charCodeAt(keep - 1)) && isLowSurrogate(text.charCodeAt(keep));
  return text.slice(0, splits ? keep - 1 : keep) + "...";
}

const isHighSurrogate = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;
const isLowSurrogate = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;
