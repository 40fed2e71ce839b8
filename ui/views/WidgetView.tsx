import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { spotifyTrackUri, TrackLibrary } from "../account/library";
import { TrackSearch } from "../account/search";
import { loadAccessToken } from "../account/session";
import { renewTokenIfExpiring } from "../account/tokenAge";
import { moveWindow } from "../host/positioner";
import { hide, setFocus, setIgnoreCursorEvents, show } from "../host/window";
import { createPlayerBridge, type NowPlaying, type PlaybackWord, type PlayerRecord } from "../player";
import { absentPlayer, notRunning } from "./absentPlayer";
import { ignoreFailure } from "./ignoreFailure";
import { composing, withoutModifier } from "./keys";
import { placeholderTrack } from "./placeholder";
import { useBubbleSize } from "./useBubbleSize";
import { useInputRegion } from "./useInputRegion";
import { usePlayer } from "./usePlayer";
import { usePrefs } from "./usePrefs";
import { NowPlayingHeader } from "./widget/NowPlayingHeader";
import { PlaybackControls } from "./widget/PlaybackControls";
import { ProgressBar } from "./widget/ProgressBar";
import { SearchPanel } from "./widget/SearchPanel";
import { useSavedTrack } from "./widget/useSavedTrack";
import { emitWidgetCollapsed, listenMiniClick, listenToggle } from "./windowEvents";
import "./WidgetView.css";

export type WidgetViewProps = {
  /** Fetches and stores a fresh token for the current install hash; never fails. */
  localInitData: () => Promise<void>;
};

export const hideDelayMs = 1500;
// The box's heights at rest while expanded; any other height means it is still changing size.
const restingHeights = [465, 200, 150];

const sameTrack = (a: NowPlaying, b: NowPlaying) =>
  (Object.keys(a) as (keyof NowPlaying)[]).every((field) => a[field] === b[field]);

type BoxState = "results" | "search" | "active" | "collapsed";

function boxState(active: boolean, searchActive: boolean, searchResultActive: boolean): BoxState {
  if (searchResultActive) return "results";
  if (searchActive) return "search";
  return active ? "active" : "collapsed";
}

/** The main window's widget: collapsed it looks like the bubble; expanded it shows and drives the player. */
export function WidgetView({ localInitData }: WidgetViewProps) {
  const [bridge] = useState(createPlayerBridge);
  const prefs = usePrefs();
  useBubbleSize(prefs.bubbleSize);
  const [search] = useState(() => new TrackSearch());
  const [library] = useState(() => new TrackLibrary(search));
  const [loggedIn, setLoggedIn] = useState(false);
  const [track, setTrack] = useState<NowPlaying>(placeholderTrack);
  const [record, setRecord] = useState<PlayerRecord | null>(null);
  const [active, setActive] = useState(false);
  const [searchActive, setSearchActive] = useState(false);
  const [searchResultActive, setSearchResultActive] = useState(false);
  const tokenTime = useRef<number | undefined>(undefined);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const box = useRef<HTMLDivElement>(null);
  useInputRegion(box);
  const activeNow = useRef(active);
  activeNow.current = active;
  const renew = useRef(localInitData);
  renew.current = localInitData;

  const readSession = useCallback(async () => {
    const loaded = await loadAccessToken((token) => {
      search.setSearchToken(token);
      setLoggedIn(true);
    });
    if (loaded) tokenTime.current = loaded.tokenTime;
  }, [search]);

  // Closing the search empties its query and results, so both roads to collapsed end alike.
  const collapse = useCallback(() => {
    setSearchResultActive(false);
    setSearchActive(false);
    setActive(false);
  }, []);
  const openWithResults = useCallback(() => {
    setSearchActive(true);
    setSearchResultActive(true);
  }, []);

  useEffect(() => {
    // A click while expanded changes nothing: the state is already set.
    void listenMiniClick(() => setActive(true)).catch(ignoreFailure);
    // Collapsing as a click on the artwork does; expanding as the bubble's click does.
    void listenToggle(() => (activeNow.current ? collapse() : setActive(true))).catch(ignoreFailure);
    void readSession();
    void moveWindow("TopRight").catch(ignoreFailure);
    return () => clearTimeout(hideTimer.current);
  }, [readSession]);

  // A read that would fail (no player, no current track) keeps the last track; a record with
  // the same track keeps the same object, which renders nothing.
  usePlayer((next) => {
    setRecord(next);
    if (next.track) {
      const fields = next.track;
      setTrack((shown) => (sameTrack(shown, fields) ? shown : fields));
    }
  });

  useEffect(() => {
    if (active) {
      clearTimeout(hideTimer.current);
      void renewTokenIfExpiring(tokenTime.current, () => renew.current(), readSession);
      void show().catch(ignoreFailure);
      void setFocus().catch(ignoreFailure);
      void setIgnoreCursorEvents(false).catch(ignoreFailure);
      return;
    }
    // Also at start, since the widget starts collapsed. Until the window hides, clicks fall
    // through to the bubble below.
    void setIgnoreCursorEvents(true).catch(ignoreFailure);
    hideTimer.current = setTimeout(() => void hide().catch(ignoreFailure), hideDelayMs);
    void emitWidgetCollapsed().catch(ignoreFailure);
  }, [active, readSession]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || composing(event) || !withoutModifier(event)) return;
      event.preventDefault();
      // Only at rest: never while the box is still growing or shrinking.
      const height = box.current?.getBoundingClientRect().height ?? 0;
      console.log(height);
      if (activeNow.current && restingHeights.includes(height)) collapse();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [collapse]);

  // The same renewal as an expansion's, then the session read again into the search client.
  const renewToken = useCallback(() => renew.current().then(readSession), [readSession]);

  const toggleSearch = () => {
    setSearchResultActive(false);
    setSearchActive((open) => !open);
  };
  const playback = (word: PlaybackWord) => void bridge.sendPlayerCommand(word).catch(ignoreFailure);

  // A player chosen by name that is not running says so, and shows nothing of another.
  const absent = absentPlayer(prefs.player, record);
  const shown = absent === null ? track : { ...placeholderTrack, name: notRunning, artist: absent };

  // The library holds Spotify's tracks only, and only a logged-in user has one.
  const likable = loggedIn && absent === null && record?.player === "Spotify" ? spotifyTrackUri(shown.uri) : null;
  const saved = useSavedTrack(library, likable, renewToken);

  return (
    <div ref={box} class={`box ${boxState(active, searchActive, searchResultActive)}`} data-view="widget">
      <NowPlayingHeader
        track={shown}
        shown={active}
        onArtworkClick={collapse}
        scrollVolume={prefs.scrollVolume}
        heart={likable === null ? null : saved}
      />
      <div class={`fade${active ? " shown" : ""}`}>
        <ProgressBar bridge={bridge} record={record} running={active} />
        <PlaybackControls
          playing={shown.state.includes("playing")}
          searchActive={searchActive}
          onSearchArrow={toggleSearch}
          onPlayback={playback}
        />
      </div>
      <SearchPanel
        search={search}
        bridge={bridge}
        active={active}
        searchActive={searchActive}
        renewToken={renewToken}
        openWithResults={openWithResults}
        setSearchResultActive={setSearchResultActive}
      />
    </div>
  );
}
