import { useEffect, useRef, useState } from "preact/hooks";
import type { TrackItem, TrackSearch } from "../../account/search";
import type { PlayerBridge } from "../../player";
import { ignoreFailure } from "../ignoreFailure";
import { withoutModifier } from "../keys";
import { debounce } from "./debounce";
import { Magnifier } from "./Magnifier";
import { SearchRow } from "./SearchRow";
import "./SearchPanel.css";

export const searchDelayMs = 400;
const rowsPerPage = 5;
const pageHeight = 250;
// One empty list: setting it again when already empty changes nothing and renders nothing.
const noResults: TrackItem[] = [];

/** The list's top offset that shows the page of five rows holding the row at index. */
export function pageTop(index: number): number {
  return (Math.ceil((index + 1) / rowsPerPage) - 1) * pageHeight;
}

type Props = {
  search: TrackSearch;
  bridge: PlayerBridge;
  searchActive: boolean;
  /** Typing while the search is closed opens it with the list at full height at once. */
  openWithResults: () => void;
  setSearchResultActive: (shown: boolean) => void;
};

/** The search field and its result rows; the keys walk the rows and Return plays one. */
export function SearchPanel({ search, bridge, searchActive, openWithResults, setSearchResultActive }: Props) {
  const [query, setQuery] = useState("");
  const [results, setResults] = useState(noResults);
  const [highlighted, setHighlighted] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  // Answers are applied only for the latest search started, and not after the panel closed
  // or the field was emptied: an older or dropped search must not replace the list.
  const latest = useRef(0);
  const now = useRef({ searchActive, results, highlighted });
  now.current = { searchActive, results, highlighted };

  const [searchLater] = useState(() =>
    debounce(async (text: string) => {
      const mine = ++latest.current;
      try {
        const answer = await search.findTracks(text);
        if (mine !== latest.current) return;
        setHighlighted(0);
        setResults(answer.body.tracks.items);
      } catch (err) {
        console.error(err);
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
  }, [searchActive]);

  useEffect(() => setSearchResultActive(results.length > 0), [results, setSearchResultActive]);

  useEffect(() => {
    list.current?.scrollTo({ top: pageTop(highlighted), behavior: "smooth" });
  }, [highlighted]);

  useEffect(() => {
    field.current?.focus({ preventScroll: true });
    const onKeyDown = (event: KeyboardEvent) => {
      if (!withoutModifier(event)) return;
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
        if (row) bridge.playTrack(row.uri).catch(ignoreFailure);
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
      <input ref={field} type="text" spellcheck={false} placeholder="" value={query} onInput={type} onBlur={keepFocus} />
      <div ref={list} class="results">
        {results.map((track, place) => (
          <SearchRow
            key={place}
            track={track}
            place={place}
            highlighted={place === highlighted}
            onPointerEnter={() => setHighlighted(place)}
            onClick={() => bridge.playTrack(track.uri).catch(ignoreFailure)}
          />
        ))}
      </div>
    </div>
  );
}
