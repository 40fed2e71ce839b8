// Links opened in the user's default browser, as the host's open scope allows.
import { invoke } from "./transport";

export async function openUrl(url: string): Promise<void> {
  await invoke("shell.open", { url });
}
