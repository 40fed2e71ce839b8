// A wheel's turn in whole notches. A mouse wheel gives a notch an event; a touchpad's smooth
// scrolling gives small deltas that add up to notches, the rest kept for the next event.

/** WebKitGTK scrolls a notch as 40 pixels, or 3 lines, or a page. */
export const pixelsPerNotch = 40;
const linesPerNotch = 3;

export class WheelNotches {
  private rest = 0;

  /** The whole notches this event completes; positive for a turn towards the user (down). */
  add(event: Pick<WheelEvent, "deltaY" | "deltaMode">): number {
    const perNotch = event.deltaMode === 1 ? linesPerNotch : event.deltaMode === 2 ? 1 : pixelsPerNotch;
    this.rest += event.deltaY / perNotch;
    const whole = Math.trunc(this.rest);
    this.rest -= whole;
    return whole;
  }
}
