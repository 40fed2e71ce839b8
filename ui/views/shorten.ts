/**
 * Cuts a text longer than limit to its first keep characters and "...". Lengths are
 * UTF-16 code units, as the texts arrive.
 */
export function shorten(text: string, limit: number, keep: number): string {
  return text.length > limit ? text.slice(0, keep) + "..." : text;
}
