import { emit } from "./events";

/** The event on which the host's updater checks its update endpoint. */
export const checkRequestEvent = "updater:check";

/** Asks the host's updater to check now; it answers the user in its own dialogs. */
export function checkUpdate(): Promise<void> {
  return emit(checkRequestEvent);
}
