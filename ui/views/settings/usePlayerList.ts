import { useEffect, useState } from "preact/hooks";
import { listPlayers, type PlayerEntry } from "../../host/player";
import { ignoreFailure } from "../ignoreFailure";

/**
 * The players on the bus, asked for as the page shows, each time the window shows again, and
 * when `followed` changes; nothing is asked meanwhile.
 */
export function usePlayerList(followed: string): PlayerEntry[] {
  const [players, setPlayers] = useState<PlayerEntry[]>([]);
  useEffect(() => {
    let live = true;
    const ask = () => void listPlayers().then((list) => live && setPlayers(list), ignoreFailure);
    const onVisible = () => document.visibilityState === "visible" && ask();
    ask();
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      live = false;
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [followed]);
  return players;
}
