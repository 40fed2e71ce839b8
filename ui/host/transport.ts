// The one road from the page to the host: a JSON request posted to the
// `lumabar` script message handler, answered with the JSON text of a value or
// rejected with the host's refusal text. Host-to-page messages arrive through
// window.__lumabarPush and are routed by kind.

export type Transport = (message: string) => Promise<unknown>;

export type CommandPush =
  | { kind: "command"; id: number; type: "stdout" | "stderr"; data: string }
  | { kind: "command"; id: number; type: "close"; data: { code: number | null; signal: number | null } }
  | { kind: "command"; id: number; type: "error"; data: string };

export type PushMessage =
  | { kind: "event"; event: string; payload?: unknown }
  | CommandPush
  | { kind: "shortcut"; accelerator: string }
  | { kind: "player"; record: unknown }
  | { kind: "prefs"; prefs: unknown };

export type PushKind = PushMessage["kind"];
export type PushOf<K extends PushKind> = Extract<PushMessage, { kind: K }>;

type LumabarHandler = { postMessage(message: string): Promise<unknown> };

declare global {
  interface Window {
    webkit?: { messageHandlers?: { lumabar?: LumabarHandler } };
    __lumabarPush?: (message: unknown) => void;
  }
}

const webkitTransport: Transport = (message) => {
  const handler = window.webkit?.messageHandlers?.lumabar;
  if (!handler) return Promise.reject(new Error("the host bridge is not available"));
  return handler.postMessage(message);
};

let transport: Transport = webkitTransport;

/** Replaces the road to the host (tests); no argument restores the real one. */
export function setTransport(replacement?: Transport): void {
  transport = replacement ?? webkitTransport;
}

// WebKit rejects with a DOMException whose message is the host's text; callers
// get a plain Error carrying just that text.
function refusal(reason: unknown): Error {
  if (typeof reason === "string") return new Error(reason);
  if (reason instanceof Error || (typeof reason === "object" && reason !== null && "message" in reason)) {
    return new Error(String((reason as { message: unknown }).message));
  }
  return new Error(String(reason));
}

export async function invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
  const message = JSON.stringify(args === undefined ? { cmd } : { cmd, args });
  let reply: unknown;
  try {
    reply = await transport(message);
  } catch (reason) {
    throw refusal(reason);
  }
  if (typeof reply !== "string") throw new Error(`malformed reply to ${cmd}`);
  try {
    return JSON.parse(reply) as unknown;
  } catch {
    throw new Error(`malformed reply to ${cmd}`);
  }
}

type TypeName = "string" | "boolean";
type TypeOf<N extends TypeName> = N extends "string" ? string : boolean;

/** invoke, for commands whose value has a known primitive type. */
export async function invokeFor<N extends TypeName>(
  type: N,
  cmd: string,
  args?: Record<string, unknown>,
): Promise<TypeOf<N>> {
  const value = await invoke(cmd, args);
  if (typeof value !== type) throw new Error(`malformed reply to ${cmd}`);
  return value as TypeOf<N>;
}

const pushHandlers: { [K in PushKind]?: (message: PushOf<K>) => void } = {};

/** Sets the one receiver of a kind of push; each host service module owns one kind. */
export function onPush<K extends PushKind>(kind: K, handler: (message: PushOf<K>) => void): void {
  (pushHandlers as Record<K, (message: PushOf<K>) => void>)[kind] = handler;
}

function isPushMessage(value: unknown): value is PushMessage {
  return typeof value === "object" && value !== null && typeof (value as { kind?: unknown }).kind === "string";
}

/** Entry point of every host push; anything not shaped like a push is dropped. */
export function dispatchPush(message: unknown): void {
  if (!isPushMessage(message)) return;
  const handler = pushHandlers[message.kind] as ((m: PushMessage) => void) | undefined;
  handler?.(message);
}

if (typeof window !== "undefined") window.__lumabarPush = dispatchPush;

/**
 * Calls every handler with the value; one handler's throw is rethrown on its
 * own turn so the others still run.
 */
export function deliver<T>(handlers: Iterable<(value: T) => void>, value: T): void {
  for (const handler of [...handlers]) {
    try {
      handler(value);
    } catch (err) {
      setTimeout(() => {
        throw err;
      });
    }
  }
}
