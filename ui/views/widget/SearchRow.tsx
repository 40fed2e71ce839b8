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

// The answer is outside input: a field that is not text shows as empty text.
const text = (value: unknown) => (typeof value === "string" ? value : "");

/** One result: thumbnail, title over artist. A track without images or artists shows them empty. */
export function SearchRow({ track, place, highlighted, onPointerEnter, onClick }: Props) {
  const first = (list: unknown) => (Array.isArray(list) ? (list[0] as unknown) : undefined);
  const image = text((first(track.album?.images) as { url?: unknown } | undefined)?.url);
  const artist = text((first(track.artists) as { name?: unknown } | undefined)?.name);
  return (
    <div
      class={highlighted ? "row highlighted" : "row"}
      style={{ animationDelay: fadeDelay(place) }}
      onMouseEnter={onPointerEnter}
      onClick={onClick}
    >
      <img class={image ? undefined : "empty"} src={image} alt="" draggable={false} />
      <div class="texts">
        <span class="name">{rowTitle(text(track.name))}</span>
        <span class="artist">{rowArtist(artist)}</span>
      </div>
    </div>
  );
}
