// The page's road to the player: each operation runs one short script.

import { formatDecimal } from "./decimal";
import { emptyNowPlaying, parseNowPlaying, parseTimestamp, unexpectedTimestamp } from "./parse";
import type { NowPlaying, PlayerTimestamp } from "./parse";
import { runScript } from "./run";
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
