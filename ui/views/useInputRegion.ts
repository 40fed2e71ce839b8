import type { RefObject } from "preact";
import { useEffect } from "preact/hooks";
import { setInputRegion, type Region } from "../host/window";
import { ignoreFailure } from "./ignoreFailure";

/** The element's box in whole window pixels, its fractions taken outwards. */
export function regionOf(rect: { left: number; top: number; right: number; bottom: number }): Region {
  const x = Math.max(0, Math.floor(rect.left));
  const y = Math.max(0, Math.floor(rect.top));
  return { x, y, width: Math.max(0, Math.ceil(rect.right) - x), height: Math.max(0, Math.ceil(rect.bottom) - y) };
}

/**
 * Keeps the window's click area on the element's box as it grows and shrinks, so clicks around
 * the box reach the windows below. Nothing is sent while its size does not change.
 */
export function useInputRegion(element: RefObject<HTMLElement>): void {
  useEffect(() => {
    const target = element.current;
    if (!target || typeof ResizeObserver === "undefined") return undefined;
    let sent = "";
    const follow = () => {
      const region = regionOf(target.getBoundingClientRect());
      const key = JSON.stringify(region);
      if (key === sent) return;
      sent = key;
      void setInputRegion(region).catch(ignoreFailure);
    };
    const observer = new ResizeObserver(follow);
    observer.observe(target);
    return () => observer.disconnect();
  }, [element]);
}
