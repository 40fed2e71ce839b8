// The page's road to the player: each operation runs one short script.

import { formatDecimal } from "./decimal";
import { emptyNowPlaying, parseNowPlaying, parseTimestamp, unexpectedTimestamp } from "./parse";
import type { NowPlaying, PlayerTimestamp } from "./parse";
import { runScript, ScriptFailure } from "./run";
import type { CommandFactory } from "./run";
import {
  artworkScript,
  nowPlayingScript,
  playbackScript,
  playScript,
  refusedTrackUri,
  seekScript,
  timestampScript,
} from "./scripts";

export const busyRecheckMs = 100;

// The scripting error the app gives when it is not running.
const notRunning = (err: unknown) =>
  err instanceof ScriptFailure && err.errorLines.some((line) => line.endsWith("(-600)"));

/** The track's page on Spotify's web player, for a "spotify:track:ID" URI. */
export function trackPage(uri: string): string | null {
  const id = /^spotify:track:([A-Za-z0-9]+)$/.exec(uri)?.[1];
  return id ? `https://open.spotify.com/track/${id}` : null;
}

export const refusedSeekPosition = "Seek position must be a finite number";

const nothing = () => undefined;

// One bridge per window: its busy flags keep that window from piling up
// query processes when the player answers slowly.
export class PlayerBridge {
  private nowPlayingBusy = false;
  private artworkBusy = false;

  constructor(private readonly create: CommandFactory) {}

  getNowPlaying(): Promise<NowPlaying> {
    if (this.nowPlayingBusy) return this.retryLater(() => this.getNowPlaying());
    this.nowPlayingBusy = true;
    return runScript(this.create, "get-track", nowPlayingScript, {
      line: parseNowPlaying,
      silent: () => ({ ...emptyNowPlaying }),
      ended: (ok) => {
        this.nowPlayingBusy = false;
        if (!ok) console.error("error getNowPlaying");
      },
    });
  }

  getNowPlayingAlbumOnly(): Promise<string> {
    if (this.artworkBusy) return this.retryLater(() => this.getNowPlayingAlbumOnly());
    this.artworkBusy = true;
    return runScript(this.create, "get-track", artworkScript, {
      line: (line) => line,
      silent: () => "",
      ended: (ok) => {
        this.artworkBusy = false;
        if (!ok) console.error("error getNowPlayingAlbumOnly");
      },
    });
  }

  playTrack(uri?: string | null): Promise<void> {
    const script = playScript(uri);
    if (script === null) return Promise.reject(new Error(refusedTrackUri));
    return runScript(this.create, "play", script, { line: nothing, silent: nothing });
  }

  /**
   * Plays a track in the Spotify app; where the app is not running, opens the track's page in
   * the browser instead. Rejects for any other failure.
   */
  async playTrackOrOpen(uri: string, open: (url: string) => Promise<void>): Promise<void> {
    try {
      await this.playTrack(uri);
    } catch (err) {
      const page = trackPage(uri);
      if (!page || !notRunning(err)) throw err;
      await open(page);
    }
  }

  getTimestamp(): Promise<PlayerTimestamp> {
    return runScript(this.create, "get-timestamp", timestampScript, {
      line: parseTimestamp,
      silent: () => {
        throw new Error(unexpectedTimestamp);
      },
    });
  }

  seekTo(position: number): Promise<void> {
    const text = formatDecimal(position);
    if (text === null) return Promise.reject(new Error(refusedSeekPosition));
    return runScript(this.create, "get-timestamp", seekScript(text), {
      line: nothing,
      silent: nothing,
    });
  }

  sendPlayerCommand(word: string): Promise<void> {
    return runScript(this.create, "get-timestamp", playbackScript(word), {
      line: nothing,
      silent: nothing,
      failure: () => "Command " + word + " failed",
    });
  }

  // Each waiting caller re-checks on its own; the first to find the flag
  // clear takes it and the others keep waiting.
  private retryLater<T>(again: () => Promise<T>): Promise<T> {
    return new Promise((resolve) => setTimeout(() => resolve(again()), busyRecheckMs));
  }
}
