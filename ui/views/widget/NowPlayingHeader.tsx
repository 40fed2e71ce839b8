import { useRef } from "preact/hooks";
import type { NowPlaying } from "../../player";
import { Artwork } from "../Artwork";
import { shorten } from "../shorten";
import { useVolumeWheel } from "../useVolumeWheel";
import "./NowPlayingHeader.css";

type Props = {
  track: NowPlaying;
  /** Header texts fade in while the widget is expanded; the artwork always shows. */
  shown: boolean;
  onArtworkClick: () => void;
  /** A wheel turn over the header steps the player's volume. */
  scrollVolume: boolean;
};

// Lengths count the leading blank that every field after the first arrives with.
export const shortTitle = (name: string) => shorten(name, 30, 27).trimStart();
export const shortArtist = (artist: string) => shorten(artist, 32, 27).trimStart();

export function NowPlayingHeader({ track, shown, onArtworkClick, scrollVolume }: Props) {
  const header = useRef<HTMLDivElement>(null);
  useVolumeWheel(header, scrollVolume);
  return (
    <div ref={header} class="header">
      <Artwork url={track.album.trim()} alt="" onClick={onArtworkClick} />
      <div class={`texts fade${shown ? " shown" : ""}`}>
        <div class="title">{shortTitle(track.name)}</div>
        <div class="artist">{shortArtist(track.artist)}</div>
      </div>
    </div>
  );
}
