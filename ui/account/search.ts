// The one Web API request of the program: a catalogue search for tracks.
import { settings } from "../host/init";

export type TrackItem = {
  uri: string;
  name: string;
  artists: { name: string }[];
  album: { images: { url: string }[] };
};

export type SearchBody = { tracks: { items: TrackItem[] } };
export type SearchResponse = { body: SearchBody; headers: Headers; status: number };

/** A failed search; body, headers and status are there when the service answered. */
export class SearchError extends Error {
  readonly body?: unknown;
  readonly headers?: Headers;
  readonly status?: number;

  constructor(message: string, answer?: { body: unknown; headers: Headers; status: number }, options?: ErrorOptions) {
    super(message, options);
    this.name = "SearchError";
    this.body = answer?.body;
    this.headers = answer?.headers;
    this.status = answer?.status;
  }
}

/**
 * The items that can be played: objects with a non-empty text uri. Anything else in the list
 * (null, a track without its uri) is left out; missing texts and images show empty.
 */
export function playableTracks(items: readonly unknown[]): TrackItem[] {
  return items.filter(
    (item): item is TrackItem =>
      typeof item === "object" && item !== null && typeof (item as { uri?: unknown }).uri === "string" && (item as TrackItem).uri !== "",
  );
}

function hasTrackItems(body: unknown): body is SearchBody {
  const tracks = (body as { tracks?: unknown } | null)?.tracks;
  return typeof tracks === "object" && tracks !== null && Array.isArray((tracks as { items?: unknown }).items);
}

async function readBody(response: Response): Promise<unknown> {
  const text = await response.text();
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

export class TrackSearch {
  private token: string | undefined;

  /** webApiHost may carry ":port"; the default port 443 is left out of the address. */
  constructor(private readonly webApiHost: string = settings().webApiHost) {}

  setSearchToken(token: string): void {
    this.token = token;
  }

  /** The token searches go out with; the library's calls use it too. */
  currentToken(): string | undefined {
    return this.token;
  }

  async findTracks(query: string): Promise<SearchResponse> {
    // The URL origin drops the default port; encodeURIComponent leaves exactly A-Z a-z 0-9 - _ . ! ~ * ' ( ).
    const url = `${new URL(`https://${this.webApiHost}`).origin}/v1/search/?type=track&q=${encodeURIComponent(query)}`;
    const headers: Record<string, string> = {};
    if (this.token !== undefined) headers.Authorization = `Bearer ${this.token}`;
    let response: Response;
    try {
      response = await fetch(url, { method: "GET", headers });
    } catch (err) {
      throw new SearchError("search request could not reach the Web API", undefined, { cause: err });
    }
    const answer = { body: await readBody(response), headers: response.headers, status: response.status };
    if (!response.ok) throw new SearchError(`search failed with status ${response.status}`, answer);
    if (!hasTrackItems(answer.body)) throw new SearchError("search answer holds no track list", answer);
    return { ...answer, body: answer.body };
  }
}
