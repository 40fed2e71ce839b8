// The AppleScript texts sent to the player.

const tell = 'tell application "Spotify" to ';

export const nowPlayingScript =
  tell +
  '{artist of current track & ";", artwork url of current track & ";", id of current track & ";", repeating & ";", shuffling & ";", player state & ";", name of current track}';

export const artworkScript = tell + "{artwork url of current track}";

export const timestampScript =
  tell +
  'set currentSeconds to (player position as integer) & "," & ((duration of current track) / 1000 as integer)';

// The URI goes into the script between quotes, so it may hold nothing that
// could end the quoted text or change the script around it.
const trackUri = /^[A-Za-z0-9:]+$/;

export const refusedTrackUri = "Track URI may hold only letters, digits and colons";

// Null when the URI is refused.
export function playScript(uri?: string | null): string | null {
  if (uri === undefined || uri === null || uri === "") return tell + "play";
  if (typeof uri !== "string" || !trackUri.test(uri)) return null;
  return tell + 'play track "' + uri + '"';
}

// The position must already be a plain decimal numeral.
export function seekScript(position: string): string {
  return tell + "set player position to " + position;
}

export type PlaybackWord = "shuffle" | "repeat" | "previous" | "next" | "playpause";

const playbackScripts: Record<PlaybackWord, string> = {
  shuffle: tell + "set shuffling to not shuffling",
  repeat: tell + "set repeating to (repeating is not true)",
  previous: tell + "previous track",
  next: tell + "next track",
  playpause: tell + "playpause",
};

// An unknown word toggles shuffle.
export function playbackScript(word: string): string {
  return Object.hasOwn(playbackScripts, word)
    ? playbackScripts[word as PlaybackWord]
    : playbackScripts.shuffle;
}
