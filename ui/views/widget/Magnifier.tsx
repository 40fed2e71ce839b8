/** The search field's glyph, 14 px. */
export function Magnifier() {
  return (
    <svg class="magnifier" width="14" height="14" viewBox="0 0 14 14" fill="none" stroke="#fff9"
      stroke-width="1.6" stroke-linecap="round" aria-hidden="true">
      <circle cx="6" cy="6" r="4.6" />
      <path d="M9.4 9.4 13 13" />
    </svg>
  );
}
