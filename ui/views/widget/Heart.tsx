import type { HeartState } from "./useSavedTrack";
import "./Heart.css";

type Props = { state: HeartState; onClick: () => void };

const labels: Record<HeartState, string> = {
  unknown: "Saved in your library?",
  saved: "Remove from your library",
  unsaved: "Save to your library",
  noScope: "Log in again to save",
};

/** Filled green while the track is in the user's library, an outline otherwise. */
export function Heart({ state, onClick }: Props) {
  return (
    <button class={`heart ${state}`} aria-label={labels[state]} disabled={state === "unknown"} onClick={onClick}>
      <svg width="18" height="16" viewBox="0 0 18 16" aria-hidden="true">
        <path d="M9 15.2 7.8 14.1C3.5 10.2.8 7.8.8 4.8A4 4 0 0 1 4.9.8c1.6 0 3.2.8 4.1 2 .9-1.2 2.5-2 4.1-2a4 4 0 0 1 4.1 4c0 3-2.7 5.4-7 9.3z" />
      </svg>
    </button>
  );
}
