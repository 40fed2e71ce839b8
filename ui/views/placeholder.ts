// What the bubble and the widget show before the player has told them anything. The image
// is part of the page, so the bubble works offline and tells no one that it started: 100 x 100,
// white, with its size written in half-transparent white.
import type { NowPlaying } from "../player";

const placeholderImage =
  '<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">' +
  '<rect width="100" height="100" fill="#fff"/>' +
  '<text x="50" y="54" fill="rgba(255,255,255,0.5)" font-family="sans-serif" font-size="12" ' +
  'text-anchor="middle">100 x 100</text></svg>';

export const placeholderArtwork = "data:image/svg+xml," + encodeURIComponent(placeholderImage);

export const placeholderTrack: NowPlaying = {
  artist: "Lumabar",
  album: placeholderArtwork,
  uri: "",
  repeat: "",
  shuffle: "",
  state: "",
  name: "Nothing playing",
};
