import type { RefObject } from "preact";
import { useEffect } from "preact/hooks";
import { stepVolume } from "../host/player";
import { ignoreFailure } from "./ignoreFailure";
import { WheelNotches } from "./wheelNotches";

/** While on, a wheel turn over the element steps the player's volume: up louder, down quieter. */
export function useVolumeWheel(element: RefObject<HTMLElement>, on: boolean): void {
  useEffect(() => {
    const target = element.current;
    if (!on || !target) return undefined;
    const notches = new WheelNotches();
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      const steps = -notches.add(event as WheelEvent & { wheelDeltaY?: number });
      if (steps !== 0) void stepVolume(steps).catch(ignoreFailure);
    };
    target.addEventListener("wheel", onWheel, { passive: false });
    return () => target.removeEventListener("wheel", onWheel);
  }, [element, on]);
}
