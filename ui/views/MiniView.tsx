import { useEffect, useRef, useState } from "preact/hooks";
import { isRegistered, register, unregisterAll } from "../host/globalShortcut";
import { moveWindow } from "../host/positioner";
import { Artwork } from "./Artwork";
import { ignoreFailure } from "./ignoreFailure";
import "./MiniView.css";
import { placeholderArtwork } from "./placeholder";
import { useInputRegion } from "./useInputRegion";
import { usePlayer } from "./usePlayer";
import { emitMiniClick, listenWidgetState } from "./windowEvents";

export const expandShortcut = "CommandOrControl+Shift+Space";

async function setUpShortcut(): Promise<void> {
  const registered = await isRegistered(expandShortcut);
  console.log(registered);
  // Left as it is when registered already: a second registration would be refused.
  if (!registered) await register(expandShortcut, () => void emitMiniClick().catch(ignoreFailure));
}

/** The resting face: the artwork in a black bubble; a click or the shortcut expands the widget. */
export function MiniView() {
  const [artwork, setArtwork] = useState(placeholderArtwork);
  const bubble = useRef<HTMLDivElement>(null);
  useInputRegion(bubble);

  useEffect(() => {
    void moveWindow("TopRight").catch(ignoreFailure);
    setUpShortcut().catch((err: unknown) => console.error(err));
    void listenWidgetState(() => {}).catch(ignoreFailure);
    return () => void unregisterAll().catch(ignoreFailure);
  }, []);

  // A read that would fail (no player, no current track) keeps the last image.
  usePlayer((record) => {
    if (record.artwork !== null) setArtwork(record.artwork);
  });

  const expand = (event: MouseEvent) => {
    event.stopPropagation();
    void emitMiniClick().catch(ignoreFailure);
  };

  return (
    <div ref={bubble} class="bubble" data-view="mini">
      <Artwork url={artwork} alt="test" onClick={expand} />
    </div>
  );
}
