// Following a value the host keeps: asked for once, then every pushed change of it.
import { deliver, onPush, type PushKind, type PushOf } from "./transport";

/**
 * The receivers of one kind of push, each given the value it carries (pushes that carry none
 * are dropped): the returned function adds a receiver and gives the function that stops it.
 */
export function pushedValues<K extends PushKind, T>(
  kind: K,
  valueOf: (message: PushOf<K>) => T | null,
): (receiver: (value: T) => void) => () => void {
  const receivers = new Set<(value: T) => void>();
  onPush(kind, (message) => {
    const value = valueOf(message);
    if (value !== null) deliver(receivers, value);
  });
  return (receiver) => {
    const own = (value: T) => receiver(value);
    receivers.add(own);
    return () => void receivers.delete(own);
  };
}

/**
 * Calls onValue with the value as it stands, then with every change; the returned function
 * stops. A push that overtakes the first answer wins over it: it is the newer value.
 */
export function follow<T>(
  ask: () => Promise<T>,
  onPushed: (receiver: (value: T) => void) => () => void,
  onValue: (value: T) => void,
): () => void {
  let stopped = false;
  let pushed = false;
  const stopPushes = onPushed((value) => {
    pushed = true;
    if (!stopped) onValue(value);
  });
  ask().then(
    (value) => {
      if (!pushed && !stopped) onValue(value);
    },
    (err: unknown) => console.error(err),
  );
  return () => {
    stopped = true;
    stopPushes();
  };
}
