import { useEffect, useState } from "preact/hooks";
import { follow } from "../host/follow";
import { defaultPrefs, getPrefs, onPrefs, type Prefs } from "../host/prefs";

/** The preferences, followed: the defaults until the host answers, then every change. */
export function usePrefs(): Prefs {
  const [prefs, setPrefs] = useState<Prefs>(defaultPrefs);
  useEffect(() => follow(getPrefs, onPrefs, setPrefs), []);
  return prefs;
}
