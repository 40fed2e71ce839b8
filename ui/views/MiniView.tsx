import { useEffect, useRef, useState } from "preact/hooks";
import { adopt, isRegistered, register, unregisterAll } from "../host/globalShortcut";
import { defaultPrefs, getPrefs, onPrefs } from "../host/prefs";
import { moveWindow } from "../host/positioner";
import type { PlayerRecord } from "../player";
import { absentPlayer } from "./absentPlayer";
import { Artwork } from "./Artwork";
import { ignoreFailure } from "./ignoreFailure";
import "./MiniView.css";
import { placeholderArtwork } from "./placeholder";
import { useBubbleDrag } from "./useBubbleDrag";
import { useBubbleSize } from "./useBubbleSize";
import { useIdleHide } from "./useIdleHide";
import { useInputRegion } from "./useInputRegion";
import { usePlayer } from "./usePlayer";
import { useKnownPrefs } from "./usePrefs";
import { useVolumeWheel } from "./useVolumeWheel";
import { emitMiniClick, listenWidgetState } from "./windowEvents";

export const expandShortcut = defaultPrefs.shortcut;

const expandFromShortcut = () => void emitMiniClick().catch(ignoreFailure);

/** Registers the preferred shortcut; gives the one asked for, taken or not. */
async function setUpShortcut(): Promise<string> {
  const { shortcut } = await getPrefs().catch(() => defaultPrefs);
  const registered = await isRegistered(shortcut);
  console.log(registered);
  // Left as it is when registered already: a second registration would be refused.
  if (!registered) await register(shortcut, expandFromShortcut);
  return shortcut;
}

/** The resting face: the artwork in a black bubble; a click or the shortcut expands the widget. */
export function MiniView() {
  const [artwork, setArtwork] = useState(placeholderArtwork);
  const [playing, setPlaying] = useState(false);
  const [record, setRecord] = useState<PlayerRecord | null>(null);
  // The bubble shows once its size is known: a bubble drawn at the default size first would
  // shrink in the first frames, and a shrinking box can leave its old pixels on the screen.
  const known = useKnownPrefs();
  const prefs = known ?? defaultPrefs;
  useBubbleSize(prefs.bubbleSize);
  const bubble = useRef<HTMLDivElement>(null);
  useInputRegion(bubble);
  useVolumeWheel(bubble, prefs.scrollVolume);
  useIdleHide(prefs.hideWhenIdle, playing);
  const wasMoved = useBubbleDrag(bubble);

  useEffect(() => {
    void moveWindow("TopRight").catch(ignoreFailure);
    // The shortcut this page asked for; a new one chosen later is registered by the host.
    let asked: string | null = null;
    setUpShortcut().then(
      (shortcut) => (asked = shortcut),
      (err: unknown) => console.error(err),
    );
    const stopPrefs = onPrefs(({ shortcut }) => {
      if (asked === null || shortcut === asked) return;
      adopt(shortcut, expandFromShortcut, asked);
      asked = shortcut;
    });
    void listenWidgetState(() => {}).catch(ignoreFailure);
    return () => {
      stopPrefs();
      void unregisterAll().catch(ignoreFailure);
    };
  }, []);

  // A read that would fail (no player, no current track) keeps the last image.
  usePlayer((next) => {
    setRecord(next);
    if (next.artwork !== null) setArtwork(next.artwork);
    setPlaying(next.rate > 0);
  });
  // A player chosen by name that is not running shows nothing of another.
  const shown = absentPlayer(prefs.player, record) === null ? artwork : placeholderArtwork;

  const expand = (event: MouseEvent) => {
    event.stopPropagation();
    // The end of a move by the user, not a click.
    if (wasMoved()) return;
    void emitMiniClick().catch(ignoreFailure);
  };

  return (
    <div ref={bubble} class={known ? "bubble" : "bubble unsized"} data-view="mini">
      <Artwork url={shown} alt="test" onClick={expand} />
    </div>
  );
}
