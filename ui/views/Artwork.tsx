import { useState } from "preact/hooks";
import "./Artwork.css";
import { placeholderArtwork } from "./placeholder";

type Props = { url: string; alt: string; onClick: (event: MouseEvent) => void };

/**
 * The current track's artwork; an empty URL keeps the place but shows nothing. An image that
 * cannot be loaded (offline, another player's file path) shows the placeholder instead of a
 * broken-image glyph or its alternative text.
 */
export function Artwork({ url, alt, onClick }: Props) {
  const [broken, setBroken] = useState<string | null>(null);
  const src = url && broken === url ? placeholderArtwork : url;
  return (
    <img
      class={url ? "artwork" : "artwork empty"}
      src={src}
      alt={alt}
      draggable={false}
      onClick={onClick}
      onError={() => url && url !== placeholderArtwork && setBroken(url)}
    />
  );
}
