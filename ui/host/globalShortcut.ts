// System-wide key combinations; the host pushes each press by its accelerator text.
import { invoke, invokeFor, onPush } from "./transport";

const handlers = new Map<string, () => void>();

onPush("shortcut", (message) => {
  if (typeof message.accelerator === "string") handlers.get(message.accelerator)?.();
});

export function isRegistered(accelerator: string): Promise<boolean> {
  return invokeFor("boolean", "shortcut.isRegistered", { accelerator });
}

export async function register(accelerator: string, handler: () => void): Promise<void> {
  const previous = handlers.get(accelerator);
  handlers.set(accelerator, handler);
  try {
    await invoke("shortcut.register", { accelerator });
  } catch (err) {
    if (previous) handlers.set(accelerator, previous);
    else handlers.delete(accelerator);
    throw err;
  }
}

export async function unregisterAll(): Promise<void> {
  await invoke("shortcut.unregisterAll");
  handlers.clear();
}
