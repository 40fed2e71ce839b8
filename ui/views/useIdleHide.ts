import { useEffect, useRef } from "preact/hooks";
import { hide, show } from "../host/window";
import { ignoreFailure } from "./ignoreFailure";

export const idleHideMs = 10_000;

/**
 * While on, hides this page's window once nothing has played for idleHideMs, and shows it again
 * as soon as something plays. Off, the window is left as it is (shown again if this hid it).
 */
export function useIdleHide(on: boolean, playing: boolean): void {
  const hidden = useRef(false);
  useEffect(() => {
    if (on && !playing) {
      const timer = setTimeout(() => {
        hidden.current = true;
        void hide().catch(ignoreFailure);
      }, idleHideMs);
      return () => clearTimeout(timer);
    }
    if (hidden.current) {
      hidden.current = false;
      void show().catch(ignoreFailure);
    }
    return undefined;
  }, [on, playing]);
}
