import { useEffect, useRef, useState } from "preact/hooks";
import { playableTracks, SearchError, type TrackItem, type TrackSearch } from "../../account/search";
import type { PlayerBridge } from "../../player";
import { openUrl } from "../../host/shell";
import { ignoreFailure } from "../ignoreFailure";
import { composing, withoutModifier } from "../keys";
import { debounce } from "./debounce";
import { Hint } from "./Hint";
import { Magnifier } from "./Magnifier";
import { SearchRow } from "./SearchRow";
import "./SearchPanel.css";

export const searchDelayMs = 400;
const rowsPerPage = 5;
const pageHeight = 250;
// One empty list: setting it again when already empty changes nothing and renders nothing.
const noResults: TrackItem[] = [];

/** What a failed search with no rows to show says, at the end of the field. */
export const searchHints = {
  login: "Log in to search",
  offline: "No connection",
  failed: "Search failed",
} as const;

function hintFor(err: unknown): string {
  if (!(err instanceof SearchError)) return searchHints.failed;
  if (err.status === undefined) return searchHints.offline;
  return err.status === 401 ? searchHints.login : searchHints.failed;
}

const unauthorized = (err: unknown) => err instanceof SearchError && err.status === 401;

/** The list's top offset that shows the page of five rows holding the row at index. */
export function pageTop(index: number): number {
  return (Math.ceil((index + 1) / rowsPerPage) - 1) * pageHeight;
}

type Props = {
  search: TrackSearch;
  bridge: PlayerBridge;
  /** The widget is expanded: only then do keys and typing act. */
  active: boolean;
  searchActive: boolean;
  /** Fetches a fresh token into the search client, as an expansion does; never fails. */
  renewToken: () => Promise<void>;
  /** Typing while the search is closed opens it with the list at full height at once. */
  openWithResults: () => void;
  setSearchResultActive: (shown: boolean) => void;
};

/** The search field and its result rows; the keys walk the rows and Return plays one. */
export function SearchPanel(props: Props) {
  const { search, bridge, active, searchActive, renewToken, openWithResults, setSearchResultActive } = props;
  const [query, setQuery] = useState("");
  const [results, setResults] = useState(noResults);
  const [highlighted, setHighlighted] = useState(0);
  const [hint, setHint] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  // Answers are applied only for the latest search started, and not after the panel closed
  // or the field was emptied: an older or dropped search must not replace the list.
  const latest = useRef(0);
  const now = useRef({ active, searchActive, results, highlighted, renewToken, setSearchResultActive });
  now.current = { active, searchActive, results, highlighted, renewToken, setSearchResultActive };

  const [searchLater] = useState(() =>
    debounce(async (text: string) => {
      const mine = ++latest.current;
      try {
        let answer;
        try {
          answer = await search.findTracks(text);
        } catch (err) {
          // An expired token: renewed once, as an expansion renews it, and the search once again.
          if (!unauthorized(err)) throw err;
          await now.current.renewToken();
          if (mine !== latest.current) return;
          answer = await search.findTracks(text);
        }
        if (mine !== latest.current) return;
        setHighlighted(0);
        setResults(playableTracks(answer.body.tracks.items));
      } catch (err) {
        console.error(err);
        if (mine !== latest.current || now.current.results.length > 0) return;
        // Nothing to show: the box goes back to the open search's height, with a word why.
        now.current.setSearchResultActive(false);
        setHint(hintFor(err));
      }
    }, searchDelayMs),
  );
  const dropSearches = () => {
    searchLater.cancel();
    latest.current++;
  };

  useEffect(() => {
    if (searchActive) return;
    dropSearches();
    setQuery("");
    setResults(noResults);
    setHint(null);
  }, [searchActive]);

  useEffect(() => setSearchResultActive(results.length > 0), [results, setSearchResultActive]);

  // A new list starts at its top, whatever the old one showed.
  useEffect(() => list.current?.scrollTo({ top: 0 }), [results]);

  useEffect(() => {
    list.current?.scrollTo({ top: pageTop(highlighted), behavior: "smooth" });
  }, [highlighted]);

  useEffect(() => {
    field.current?.focus({ preventScroll: true });
    const onKeyDown = (event: KeyboardEvent) => {
      if (!now.current.active || composing(event) || !withoutModifier(event)) return;
      const { results: rows, highlighted: index } = now.current;
      if (event.key === "ArrowDown") {
        event.preventDefault();
        if (rows.length > 0) setHighlighted(Math.min(index + 1, rows.length - 1));
      } else if (event.key === "ArrowUp") {
        event.preventDefault();
        setHighlighted(Math.max(index - 1, 0));
      } else if (event.key === "Enter") {
        event.preventDefault();
        const row = rows[index];
        if (row) bridge.playTrackOrOpen(row.uri, openUrl).catch(ignoreFailure);
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      searchLater.cancel();
    };
  }, [bridge, searchLater]);

  const type = (event: Event) => {
    const text = (event.currentTarget as HTMLInputElement).value;
    setQuery(text);
    setHint(null);
    if (text === "") {
      dropSearches();
      setResults(noResults);
      return;
    }
    if (!now.current.searchActive) openWithResults();
    searchLater(text);
  };

  // The field holds the focus for the widget's whole life; a click elsewhere takes it only briefly.
  const keepFocus = () =>
    setTimeout(() => {
      const input = field.current;
      if (!input) return;
      input.focus({ preventScroll: true });
      input.setSelectionRange(input.value.length, input.value.length);
    }, 0);

  return (
    <div class={`searchPanel fade${searchActive ? " shown" : ""}`}>
      <Magnifier />
      {/* Read-only while collapsed: the field keeps the focus, but typing opens nothing. */}
      <input
        ref={field}
        type="text"
        spellcheck={false}
        placeholder=""
        value={query}
        readOnly={!active}
        onInput={type}
        onBlur={keepFocus}
      />
      {/* At the open search's height the list is out of sight: the word stands in the field. */}
      {hint && <Hint text={hint} class="searchHint" />}
      <div ref={list} class="results">
        {results.map((track, place) => (
          <SearchRow
            key={place}
            track={track}
            place={place}
            highlighted={place === highlighted}
            onPointerEnter={() => setHighlighted(place)}
            onClick={() => bridge.playTrackOrOpen(track.uri, openUrl).catch(ignoreFailure)}
          />
        ))}
      </div>
    </div>
  );
}
