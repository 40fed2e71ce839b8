// Text files directly in the application's data folder, by bare name.
import { invoke, invokeFor } from "./transport";

export function readTextFile(name: string): Promise<string> {
  return invokeFor("string", "fs.readTextFile", { path: name });
}

/** Replaces the whole file; settles when the host confirms the write. */
export async function writeTextFile(name: string, text: string): Promise<void> {
  await invoke("fs.writeTextFile", { path: name, contents: text });
}
