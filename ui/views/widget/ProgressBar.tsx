import { useState } from "preact/hooks";
import type { PlayerBridge, PlayerTimestamp } from "../../player";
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

type Props = { bridge: PlayerBridge; polling: boolean };

/** Position, bar and duration; polls the player while the widget is expanded and seeks on release. */
export function ProgressBar({ bridge, polling }: Props) {
  const [progress, setProgress] = useState(initialProgress);

  // The calls may overlap; each answer is applied as it arrives.
  useInterval(
    () =>
      bridge
        .getTimestamp()
        .then((t) => setProgress({ value: barValue(t), position: t.currentPos, duration: t.totalDuration }), ignoreFailure),
    progressPollMs,
    polling,
  );

  // Dragging moves only the value; the poll goes on writing it meanwhile.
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
          onInput={drag}
          onChange={release}
        />
        <span class="time">{formatDuration(progress.duration)}</span>
      </div>
    </div>
  );
}
