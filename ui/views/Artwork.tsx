import "./Artwork.css";

type Props = { url: string; alt: string; onClick: (event: MouseEvent) => void };

/** The current track's artwork; an empty URL keeps the place but shows nothing. */
export function Artwork({ url, alt, onClick }: Props) {
  return <img class={url ? "artwork" : "artwork empty"} src={url} alt={alt} draggable={false} onClick={onClick} />;
}
