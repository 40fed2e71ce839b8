import { useRef } from "preact/hooks";
import type { NowPlaying } from "../../player";
import { Artwork } from "../Artwork";
import { shorten } from "../shorten";
import { useVolumeWheel } from "../useVolumeWheel";
import { Heart } from "./Heart";
import { Hint } from "./Hint";
import "./NowPlayingHeader.css";
import type { HeartState } from "./useSavedTrack";

type Props = {
  track: NowPlaying;
  /** Header texts fade in while the widget is expanded; the artwork always shows. */
  shown: boolean;
  onArtworkClick: () => void;
  /** A wheel turn over the header steps the player's volume. */
  scrollVolume: boolean;
  /** The heart for a Spotify track while logged in; none otherwise. */
  heart: { state: HeartState; hint: string | null; toggle: () => void } | null;
};

// Lengths count the leading blank that every field after the first arrives with.
export const shortTitle = (name: string) => shorten(name, 30, 27).trimStart();
export const shortArtist = (artist: string) => shorten(artist, 32, 27).trimStart();

export function NowPlayingHeader({ track, shown, onArtworkClick, scrollVolume, heart }: Props) {
  const header = useRef<HTMLDivElement>(null);
  useVolumeWheel(header, scrollVolume);
  return (
    <div ref={header} class="header">
      <Artwork url={track.album.trim()} alt="" onClick={onArtworkClick} />
      <div class={`texts fade${shown ? " shown" : ""}`}>
        <div class="titleLine">
          <div class="title">{shortTitle(track.name)}</div>
          {heart?.hint && <Hint text={heart.hint} class="heartHint" />}
          {heart && <Heart state={heart.state} onClick={heart.toggle} />}
        </div>
        <div class="artist">{shortArtist(track.artist)}</div>
      </div>
    </div>
  );
}
