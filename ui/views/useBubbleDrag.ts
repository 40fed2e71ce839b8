import type { RefObject } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { beginMove, endMove, moveBy } from "../host/window";
import { ignoreFailure } from "./ignoreFailure";

/** How far a held press must go before it moves the window rather than clicks. */
export const dragThreshold = 5;

/**
 * A press held on the element and moved more than dragThreshold pixels moves the window with
 * the pointer, and the place is kept when it is let go. Gives whether the last press was such a
 * move, for the click that follows it, which is then no click.
 */
export function useBubbleDrag(element: RefObject<HTMLElement>): () => boolean {
  const moved = useRef(false);
  useEffect(() => {
    const target = element.current;
    if (!target) return undefined;
    let start: { x: number; y: number } | null = null;
    let moving = false;
    // One move at a time reaches the host, the pointer's latest place waiting for it; the end
    // goes after the last.
    let sending = false;
    let latest: { dx: number; dy: number } | null = null;
    let ending = false;
    const flush = () => {
      if (sending) return;
      if (latest) {
        const { dx, dy } = latest;
        latest = null;
        sending = true;
        void moveBy(dx, dy)
          .catch(ignoreFailure)
          .finally(() => {
            sending = false;
            flush();
          });
      } else if (ending) {
        ending = false;
        void endMove().catch(ignoreFailure);
      }
    };

    const down = (event: PointerEvent) => {
      if (event.button !== 0 || !event.isPrimary) return;
      start = { x: event.screenX, y: event.screenY };
      moving = false;
      moved.current = false;
      target.setPointerCapture?.(event.pointerId);
    };
    const move = (event: PointerEvent) => {
      if (!start || (event.buttons & 1) === 0) return;
      const dx = event.screenX - start.x;
      const dy = event.screenY - start.y;
      if (!moving) {
        if (Math.hypot(dx, dy) <= dragThreshold) return;
        moving = true;
        moved.current = true;
        void beginMove().catch(ignoreFailure);
      }
      latest = { dx, dy };
      flush();
    };
    const up = () => {
      if (!start) return;
      start = null;
      if (!moving) return;
      moving = false;
      ending = true;
      flush();
    };
    target.addEventListener("pointerdown", down);
    target.addEventListener("pointermove", move);
    target.addEventListener("pointerup", up);
    target.addEventListener("pointercancel", up);
    return () => {
      target.removeEventListener("pointerdown", down);
      target.removeEventListener("pointermove", move);
      target.removeEventListener("pointerup", up);
      target.removeEventListener("pointercancel", up);
    };
  }, [element]);
  return () => moved.current;
}
