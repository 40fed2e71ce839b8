// Writes a number as a plain decimal: the shortest digits that read back as
// the same number, never in exponent form (script text has no use for "1e21").
// Gives null for NaN and the infinities, which have no decimal form.
export function formatDecimal(value: number): string | null {
  if (!Number.isFinite(value)) return null;
  const text = String(value);
  const e = text.indexOf("e");
  if (e < 0) return text;

  const sign = text.startsWith("-") ? "-" : "";
  const mantissa = text.slice(sign.length, e);
  const dot = mantissa.indexOf(".");
  const digits = mantissa.replace(".", "");
  const point = (dot < 0 ? mantissa.length : dot) + Number(text.slice(e + 1));

  if (point <= 0) return sign + "0." + "0".repeat(-point) + digits;
  if (point >= digits.length) return sign + digits + "0".repeat(point - digits.length);
  return sign + digits.slice(0, point) + "." + digits.slice(point);
}
