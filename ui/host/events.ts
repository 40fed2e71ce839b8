// Named events carried by the host to every window that listens, the sender's included.
import { deliver, invoke, onPush } from "./transport";

export type EventHandler<T = unknown> = (payload: T) => void;
export type UnlistenFn = () => Promise<void>;

// One host subscription per name, shared by all of this page's handlers of it.
type Subscription = { handlers: Set<EventHandler>; ready: Promise<void> };
const subscriptions = new Map<string, Subscription>();

onPush("event", (message) => {
  if (typeof message.event !== "string") return;
  const subscription = subscriptions.get(message.event);
  if (subscription) deliver(subscription.handlers, message.payload);
});

export async function emit(name: string, payload?: unknown): Promise<void> {
  await invoke("event.emit", payload === undefined ? { event: name } : { event: name, payload });
}

async function unsubscribe(name: string, subscription: Subscription): Promise<void> {
  if (subscription.handlers.size > 0 || subscriptions.get(name) !== subscription) return;
  subscriptions.delete(name);
  await invoke("event.unlisten", { event: name });
}

/**
 * Calls handler with the payload of every later event of this name. Settles
 * once the host delivers the name to this page; the returned function removes
 * the handler, and the host subscription with the last one.
 */
export async function listen<T = unknown>(name: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  let subscription = subscriptions.get(name);
  if (!subscription) {
    const fresh: Subscription = { handlers: new Set(), ready: Promise.resolve() };
    fresh.ready = invoke("event.listen", { event: name }).then(
      () => undefined,
      (err: unknown) => {
        if (subscriptions.get(name) === fresh) subscriptions.delete(name);
        throw err;
      },
    );
    subscriptions.set(name, fresh);
    subscription = fresh;
  }
  // A wrapper of its own, so the same function listened twice is removed once per unlisten.
  const own: EventHandler = (payload) => handler(payload as T);
  const current = subscription;
  current.handlers.add(own);
  try {
    await current.ready;
  } catch (err) {
    current.handlers.delete(own);
    throw err;
  }
  let removed = false;
  return async () => {
    if (removed) return;
    removed = true;
    current.handlers.delete(own);
    await unsubscribe(name, current);
  };
}
