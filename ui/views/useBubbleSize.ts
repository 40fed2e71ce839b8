import { useLayoutEffect } from "preact/hooks";
import type { BubbleSize } from "../host/prefs";

/**
 * The bubble's side as the page's --bubble, which sizes the bubble, its image and corners, and
 * the collapsed widget that lies over it.
 */
export function useBubbleSize(size: BubbleSize): void {
  // In the frame that renders the size, not one after.
  useLayoutEffect(() => {
    document.documentElement.style.setProperty("--bubble", `${size}px`);
  }, [size]);
}
