/** Whole seconds as minutes and two-digit seconds: 75 -> "1:15", 3725 -> "62:05"; no hours. */
export function formatDuration(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}
