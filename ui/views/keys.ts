/** The widget's keys act only when no modifier is held. */
export function withoutModifier(event: KeyboardEvent): boolean {
  return !event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey;
}

/**
 * A key that finishes or cancels an input method's composition (Chinese, Japanese, Korean,
 * dead keys) belongs to the input method: the widget leaves it alone, default action and all.
 */
export function composing(event: KeyboardEvent): boolean {
  return event.isComposing || event.keyCode === 229;
}
