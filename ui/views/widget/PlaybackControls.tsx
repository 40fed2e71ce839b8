import type { PlaybackWord } from "../../player";
import { Chevron } from "./Chevron";
import { PlaybackIcon } from "./PlaybackIcon";
import "./PlaybackControls.css";

type Props = {
  playing: boolean;
  searchActive: boolean;
  onSearchArrow: () => void;
  onPlayback: (word: PlaybackWord) => void;
};

/** The search arrow, previous, play/pause and next, and an unseen arrow that keeps the row centred. */
export function PlaybackControls({ playing, searchActive, onSearchArrow, onPlayback }: Props) {
  return (
    <div class="controls">
      <button class={`searchArrow${searchActive ? " open" : ""}`} aria-label="Search" onClick={onSearchArrow}>
        <Chevron />
      </button>
      <button class="playback" aria-label="Previous" onClick={() => onPlayback("previous")}>
        <PlaybackIcon kind="previous" />
      </button>
      <button class="playback" aria-label={playing ? "Pause" : "Play"} onClick={() => onPlayback("playpause")}>
        <PlaybackIcon kind={playing ? "pause" : "play"} />
      </button>
      <button class="playback" aria-label="Next" onClick={() => onPlayback("next")}>
        <PlaybackIcon kind="next" />
      </button>
      <button class="searchArrow balance" tabIndex={-1} aria-hidden="true">
        <Chevron />
      </button>
    </div>
  );
}
