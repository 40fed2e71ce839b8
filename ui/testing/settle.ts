// Lets a rendered view catch up in page tests: host replies, pushes and re-renders are
// microtasks; timers are Vitest's fake ones.
import { act } from "preact/test-utils";
import { vi } from "vitest";

export async function flush(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

/** With real timers: a few event-loop turns, for fetch answers, host replies and re-renders. */
export async function settleTurns(): Promise<void> {
  for (let turn = 0; turn < 5; turn++) await act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
}

export async function advance(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}
