// jsdom lays nothing out and has no element scrolling; page tests record the calls instead.
import { vi } from "vitest";

export function recordScrolling() {
  const scrollTo = vi.fn();
  Object.defineProperty(HTMLElement.prototype, "scrollTo", { value: scrollTo, configurable: true, writable: true });
  return scrollTo;
}
