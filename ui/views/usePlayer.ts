import { useEffect, useRef } from "preact/hooks";
import { followPlayer, type PlayerRecord } from "../player";

/** Calls onRecord with the player's record as the view starts and with every change of it. */
export function usePlayer(onRecord: (record: PlayerRecord) => void): void {
  const latest = useRef(onRecord);
  latest.current = onRecord;
  useEffect(() => followPlayer((record) => latest.current(record)), []);
}
