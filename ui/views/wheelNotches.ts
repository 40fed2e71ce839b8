// A wheel's turn in whole notches. A mouse wheel gives a notch an event; a touchpad's smooth
// scrolling gives small deltas that add up to notches, the rest kept for the next event.

/** WebKit's wheelDeltaY: 120 a notch, up positive, in proportion for smooth scrolling. */
const wheelDeltaPerNotch = 120;
// Without it, by the delta's unit: pixels as Chromium scrolls a notch, lines as Firefox does.
const pixelsPerNotch = 100;
const linesPerNotch = 3;

export type WheelTurn = Pick<WheelEvent, "deltaY" | "deltaMode"> & { wheelDeltaY?: number };

export class WheelNotches {
  private rest = 0;

  /** The whole notches this event completes; positive for a turn towards the user (down). */
  add(event: WheelTurn): number {
    if (typeof event.wheelDeltaY === "number" && event.wheelDeltaY !== 0) {
      this.rest -= event.wheelDeltaY / wheelDeltaPerNotch;
    } else {
      const perNotch = event.deltaMode === 1 ? linesPerNotch : event.deltaMode === 2 ? 1 : pixelsPerNotch;
      this.rest += event.deltaY / perNotch;
    }
    const whole = Math.trunc(this.rest);
    this.rest -= whole;
    return whole;
  }
}
