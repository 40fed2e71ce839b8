import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { LibraryError, type TrackLibrary } from "../../account/library";

/** unknown until the library has answered for the track; noScope: the token may not ask it. */
export type HeartState = "unknown" | "saved" | "unsaved" | "noScope";

/** The short grey words beside the heart when it cannot do what was asked. */
export const heartHints = {
  login: "Log in again to save",
  offline: "No connection",
  saveFailed: "Save failed",
  removeFailed: "Remove failed",
  wait: (seconds: number) => `Try again in ${seconds} s`,
} as const;

/** How long a hint stays; the one asking to log in again stays while it holds. */
export const hintMs = 4000;

export type Library = Pick<TrackLibrary, "contains" | "save" | "remove">;

const statusOf = (err: unknown) => (err instanceof LibraryError ? err.status : undefined);

function failureHint(err: unknown, saving: boolean): string {
  if (err instanceof LibraryError && err.status === undefined) return heartHints.offline;
  return saving ? heartHints.saveFailed : heartHints.removeFailed;
}

/**
 * Whether the track (a Spotify track's URI, or null for none) is in the user's library, asked
 * once per track; toggle saves or removes it, shown at once and undone if the call fails. An
 * expired token is renewed once; a 429 holds every call back for its Retry-After.
 */
export function useSavedTrack(library: Library, uri: string | null, renewToken: () => Promise<void>) {
  const [state, setState] = useState<HeartState>("unknown");
  const [toggling, setToggling] = useState(false);
  const [hint, setHint] = useState<string | null>(null);
  const quietUntil = useRef(0);
  const current = useRef(uri);
  current.current = uri;
  const hintTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const say = useCallback((text: string | null, lasting = false) => {
    clearTimeout(hintTimer.current);
    setHint(text);
    if (text !== null && !lasting) hintTimer.current = setTimeout(() => setHint(null), hintMs);
  }, []);
  useEffect(() => () => clearTimeout(hintTimer.current), []);

  // A held-back call waits out the service's Retry-After, unless it is no longer wanted by then;
  // a 401 is tried again once renewed.
  const withRetries = useCallback(
    async <T,>(call: () => Promise<T>, wait: boolean, wanted = () => true): Promise<T> => {
      let renewed = false;
      for (;;) {
        const quiet = quietUntil.current - Date.now();
        if (quiet > 0) {
          if (!wait) throw new LibraryError("library asks to wait", 429, quiet);
          await new Promise((resolve) => setTimeout(resolve, quiet));
          if (!wanted()) throw new Error("no longer asked for");
        }
        try {
          return await call();
        } catch (err) {
          const status = statusOf(err);
          if (status === 429 && err instanceof LibraryError) {
            quietUntil.current = Date.now() + (err.retryAfterMs ?? 1000);
            if (wait) continue;
          } else if (status === 401 && !renewed) {
            renewed = true;
            await renewToken();
            continue;
          }
          throw err;
        }
      }
    },
    [renewToken],
  );

  useEffect(() => {
    setState("unknown");
    setToggling(false);
    say(null);
    if (uri === null) return undefined;
    let gone = false;
    withRetries(() => library.contains(uri), true, () => !gone).then(
      (saved) => !gone && setState(saved ? "saved" : "unsaved"),
      (err: unknown) => {
        if (gone) return;
        console.error(err);
        if (statusOf(err) === 403) {
          setState("noScope");
          say(heartHints.login, true);
        }
      },
    );
    return () => {
      gone = true;
    };
  }, [uri, library, withRetries, say]);

  const toggle = () => {
    if (uri === null || toggling) return;
    if (state === "noScope") return say(heartHints.login, true);
    if (state === "unknown") return;
    const quiet = quietUntil.current - Date.now();
    if (quiet > 0) return say(heartHints.wait(Math.ceil(quiet / 1000)));
    const was = state;
    const saving = was === "unsaved";
    setState(saving ? "saved" : "unsaved");
    setToggling(true);
    say(null);
    withRetries(() => (saving ? library.save(uri) : library.remove(uri)), false).then(
      () => current.current === uri && setToggling(false),
      (err: unknown) => {
        if (current.current !== uri) return;
        console.error(err);
        setToggling(false);
        const status = statusOf(err);
        if (status === 403) {
          setState("noScope");
          return say(heartHints.login, true);
        }
        setState(was);
        if (status === 429) return say(heartHints.wait(Math.ceil((quietUntil.current - Date.now()) / 1000)));
        say(failureHint(err, saving));
      },
    );
  };

  return { state, toggling, hint, toggle };
}
