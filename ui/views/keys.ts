/** The widget's keys act only when no modifier is held. */
export function withoutModifier(event: KeyboardEvent): boolean {
  return !event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey;
}
