import { useLayoutEffect, useState } from "preact/hooks";
import { follow } from "../host/follow";
import { defaultPrefs, getPrefs, onPrefs, type Prefs } from "../host/prefs";

/**
 * The preferences, followed: the defaults until the host answers, then every change. Asked for
 * before the first frame is painted, so that the answer (the bubble's size) comes before the
 * artwork, which must be loaded after its record.
 */
export function usePrefs(): Prefs {
  return useKnownPrefs() ?? defaultPrefs;
}

/**
 * The same, but null until the host has told them: for what must not show the defaults first.
 * A host that cannot tell them gives the defaults, so that what waits for them still shows.
 */
export function useKnownPrefs(): Prefs | null {
  const [prefs, setPrefs] = useState<Prefs | null>(null);
  useLayoutEffect(() => follow(askOrDefaults, onPrefs, setPrefs), []);
  return prefs;
}

const askOrDefaults = () =>
  getPrefs().catch((err: unknown) => {
    console.error(err);
    return defaultPrefs;
  });
