export type Debounced<A extends unknown[]> = ((...args: A) => void) & { cancel(): void };

/**
 * Runs fn once, delay ms after the last call of a burst, with that call's arguments; each call
 * drops the one still waiting, and cancel drops it too.
 */
export function debounce<A extends unknown[]>(fn: (...args: A) => void, delay: number): Debounced<A> {
  let waiting: ReturnType<typeof setTimeout> | undefined;
  const cancel = () => {
    clearTimeout(waiting);
    waiting = undefined;
  };
  const call = (...args: A) => {
    cancel();
    waiting = setTimeout(() => {
      waiting = undefined;
      fn(...args);
    }, delay);
  };
  return Object.assign(call, { cancel });
}
