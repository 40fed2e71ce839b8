import { useEffect, useRef } from "preact/hooks";

/**
 * Calls tick every period ms while running, the first time one period after it starts;
 * the latest tick is used, so callers need not memoise it.
 */
export function useInterval(tick: () => void, period: number, running = true): void {
  const latest = useRef(tick);
  latest.current = tick;
  useEffect(() => {
    if (!running) return undefined;
    const timer = setInterval(() => latest.current(), period);
    return () => clearInterval(timer);
  }, [period, running]);
}
