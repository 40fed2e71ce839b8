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

/** The same, but null until the host has told them: for what must not show the defaults first. */
export function useKnownPrefs(): Prefs | null {
  const [prefs, setPrefs] = useState<Prefs | null>(null);
  useLayoutEffect(() => follow(getPrefs, onPrefs, setPrefs), []);
  return prefs;
}
