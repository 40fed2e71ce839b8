import { invoke } from "./transport";

/** Ends the application; the host does not answer. */
export async function exit(code: number): Promise<void> {
  await invoke("process.exit", { code });
}

/** Restarts the application; the host does not answer. */
export async function relaunch(): Promise<void> {
  await invoke("process.relaunch");
}
