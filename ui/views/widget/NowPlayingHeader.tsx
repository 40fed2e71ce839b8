import type { NowPlaying } from "../../player";
import { Artwork } from "../Artwork";
import { shorten } from "../shorten";
import "./NowPlayingHeader.css";

type Props = {
  track: NowPlaying;
  /** Header texts fade in while the widget is expanded; the artwork always shows. */
  shown: boolean;
  onArtworkClick: () => void;
};

// Lengths count the leading blank that every field after the first arrives with.
export const shortTitle = (name: string) => shorten(name, 30, 27).trimStart();
export const shortArtist = (artist: string) => shorten(artist, 32, 27).trimStart();

export function NowPlayingHeader({ track, shown, onArtworkClick }: Props) {
  return (
    <div class="header">
      <Artwork url={track.album.trim()} alt="" onClick={onArtworkClick} />
      <div class={`texts fade${shown ? " shown" : ""}`}>
        <div class="title">{shortTitle(track.name)}</div>
        <div class="artist">{shortArtist(track.artist)}</div>
      </div>
    </div>
  );
}
