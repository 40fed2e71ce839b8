import { useLayoutEffect, useRef } from "preact/hooks";
import { followPlayer, type PlayerRecord } from "../player";

/**
 * Calls onRecord with the player's record as the view starts and with every change of it. The
 * record is asked for before the first frame is painted, so that it can come with that frame.
 */
export function usePlayer(onRecord: (record: PlayerRecord) => void): void {
  const latest = useRef(onRecord);
  latest.current = onRecord;
  useLayoutEffect(() => followPlayer((record) => latest.current(record)), []);
}
