// The user's library on the Web API: whether a track is saved in it, and saving or removing it.
import { settings } from "../host/init";

/** A failed library call; status is there when the service answered. */
export class LibraryError extends Error {
  readonly status?: number;
  /** For a 429: how long the service asks to be left alone, in milliseconds. */
  readonly retryAfterMs?: number;

  constructor(message: string, status?: number, retryAfterMs?: number, options?: ErrorOptions) {
    super(message, options);
    this.name = "LibraryError";
    this.status = status;
    this.retryAfterMs = retryAfterMs;
  }
}

/** Retry-After in milliseconds: seconds, or an HTTP date; a second when it says neither. */
export function retryAfterMs(value: string | null, now = Date.now()): number {
  const text = value?.trim() ?? "";
  if (/^\d+$/.test(text)) return Number(text) * 1000;
  // An HTTP date names its time zone, GMT.
  const date = /GMT$/.test(text) ? Date.parse(text) : Number.NaN;
  return Number.isNaN(date) ? 1000 : Math.max(0, date - now);
}

/** The track's URI when it is a Spotify track's, the only kind the library holds. */
export function spotifyTrackUri(uri: string): string | null {
  const trimmed = uri.trim();
  return /^spotify:track:[0-9A-Za-z]+$/.test(trimmed) ? trimmed : null;
}

export type TokenSource = { currentToken(): string | undefined };

export class TrackLibrary {
  /** webApiHost may carry ":port"; the token is the search's, read at each call. */
  constructor(
    private readonly tokens: TokenSource,
    private readonly webApiHost: string = settings().webApiHost,
  ) {}

  async contains(uri: string): Promise<boolean> {
    const answer = await this.call("GET", "/contains", uri);
    const body: unknown = await answer.json().catch(() => null);
    if (!Array.isArray(body) || typeof body[0] !== "boolean") throw new LibraryError("library answer holds no flag", answer.status);
    return body[0];
  }

  async save(uri: string): Promise<void> {
    await this.call("PUT", "", uri);
  }

  async remove(uri: string): Promise<void> {
    await this.call("DELETE", "", uri);
  }

  private async call(method: string, path: string, uri: string): Promise<Response> {
    const url = `${new URL(`https://${this.webApiHost}`).origin}/v1/me/library${path}?uris=${encodeURIComponent(uri)}`;
    const token = this.tokens.currentToken();
    const headers: Record<string, string> = token === undefined ? {} : { Authorization: `Bearer ${token}` };
    let answer: Response;
    try {
      answer = await fetch(url, { method, headers });
    } catch (err) {
      throw new LibraryError("library request could not reach the Web API", undefined, undefined, { cause: err });
    }
    if (answer.status === 429)
      throw new LibraryError("library asks to wait", 429, retryAfterMs(answer.headers.get("Retry-After")));
    if (!answer.ok) throw new LibraryError(`library call failed with status ${answer.status}`, answer.status);
    return answer;
  }
}
