import { useEffect, useRef, useState } from "preact/hooks";
import { timestampAt, type PlayerBridge, type PlayerRecord, type PlayerTimestamp } from "../../player";
import { ignoreFailure } from "../ignoreFailure";
import { useInterval } from "../useInterval";
import { formatDuration } from "./formatDuration";
import "./ProgressBar.css";

export const progressPollMs = 1000;

type Progress = { value: number; position: number; duration: number };

// Until the first poll after an expansion the bar stands at 90.
const initialProgress: Progress = { value: 90, position: 0, duration: 0 };

/** The bar value of a timestamp: a whole percentage; an unknown duration draws an empty bar. */
export function barValue({ currentPos, totalDuration }: PlayerTimestamp): number {
  if (totalDuration <= 0) return 0;
  return Math.min(100, Math.max(0, Math.floor((currentPos / totalDuration) * 100)));
}

type Props = {
  bridge: PlayerBridge;
  /** The player's record; its clock gives the position. */
  record: PlayerRecord | null;
  /** While the widget is expanded: the bar follows the clock. */
  running: boolean;
};

/** Position, bar and duration; follows the player's clock while the widget is expanded and seeks on release. */
export function ProgressBar({ bridge, record, running }: Props) {
  const [progress, setProgress] = useState(initialProgress);
  const latest = useRef(record);
  latest.current = record;
  // While the pointer holds the bar, the bar is the user's: no refresh moves it.
  const held = useRef(false);
  useEffect(() => {
    const letGo = () => {
      held.current = false;
    };
    window.addEventListener("mouseup", letGo);
    window.addEventListener("blur", letGo);
    return () => {
      window.removeEventListener("mouseup", letGo);
      window.removeEventListener("blur", letGo);
    };
  }, []);

  // No position to read (no player, no current track): the bar keeps what it showed.
  const refresh = () => {
    if (held.current) return;
    const t = latest.current && timestampAt(latest.current, Date.now());
    if (t) setProgress({ value: barValue(t), position: t.currentPos, duration: t.totalDuration });
  };
  useInterval(refresh, progressPollMs, running);
  // A seek, a pause or a new track shows at once while expanded.
  useEffect(() => {
    if (running) refresh();
  }, [record]);

  // Dragging moves only the value.
  const drag = (event: Event) => {
    const value = (event.currentTarget as HTMLInputElement).valueAsNumber;
    setProgress((p) => ({ ...p, value }));
  };
  // The input holds the value of this moment, also before a re-render has caught up.
  const release = (event: Event) => {
    const value = (event.currentTarget as HTMLInputElement).valueAsNumber;
    bridge.seekTo((value / 100) * progress.duration).catch(ignoreFailure);
  };

  return (
    <div class="progressRow">
      <div class="progress">
        <span class="time">{formatDuration(progress.position)}</span>
        <input
          type="range"
          min={0}
          max={100}
          step={1}
          value={progress.value}
          style={{ "--value": `${progress.value}%` }}
          aria-label="Position"
          onMouseDown={() => {
            held.current = true;
          }}
          onInput={drag}
          onChange={release}
        />
        <span class="time">{formatDuration(progress.duration)}</span>
      </div>
    </div>
  );
}
