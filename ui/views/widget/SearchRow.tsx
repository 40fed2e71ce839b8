import type { TrackItem } from "../../account/search";
import { shorten } from "../shorten";
import "./SearchRow.css";

type Props = {
  track: TrackItem;
  place: number;
  highlighted: boolean;
  onPointerEnter: () => void;
  onClick: () => void;
};

// The title keeps more of itself than the artist: what passes the list's width is clipped.
export const rowTitle = (name: string) => shorten(name, 20, 25);
export const rowArtist = (name: string) => shorten(name, 20, 17);

/** A place's first row fades in after a delay by its place; later rows start at once. */
export function fadeDelay(place: number): string {
  return place < 10 ? `${(0.2 + place * 0.1).toFixed(1)}s` : "0s";
}

/** One result: thumbnail, title over artist. A track without images or artists shows them empty. */
export function SearchRow({ track, place, highlighted, onPointerEnter, onClick }: Props) {
  const image = track.album?.images?.[0]?.url ?? "";
  return (
    <div
      class={highlighted ? "row highlighted" : "row"}
      style={{ animationDelay: fadeDelay(place) }}
      onMouseEnter={onPointerEnter}
      onClick={onClick}
    >
      <img class={image ? undefined : "empty"} src={image} alt="" draggable={false} />
      <div class="texts">
        <span class="name">{rowTitle(track.name ?? "")}</span>
        <span class="artist">{rowArtist(track.artists?.[0]?.name ?? "")}</span>
      </div>
    </div>
  );
}
