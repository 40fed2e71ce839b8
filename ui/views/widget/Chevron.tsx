/** The downward chevron of the search arrow, 22 px. */
export function Chevron() {
  return (
    <svg width="22" height="22" viewBox="0 0 22 22" fill="none" stroke="#fff" stroke-width="2.2"
      stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
      <path d="M6 8.5l5 5 5-5" />
    </svg>
  );
}
