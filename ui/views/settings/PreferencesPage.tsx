import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import { resetPlace } from "../../host/positioner";
import type { PlayerEntry, PlayerRecord } from "../../host/player";
import { chosenPlayer, nameOfAbsent, setPref, type BubbleSize, type PlayerChoice } from "../../host/prefs";
import { absentPlayer, notRunning } from "../absentPlayer";
import { ignoreFailure } from "../ignoreFailure";
import { usePlayer } from "../usePlayer";
import { usePrefs } from "../usePrefs";
import { PageButton } from "./PageButton";
import "./PreferencesPage.css";
import { ShortcutRecorder } from "./ShortcutRecorder";
import { usePlayerList } from "./usePlayerList";

type Option<T> = { value: T; label: string };

// Spotify has a choice of its own.
const spotifyBusName = "org.mpris.MediaPlayer2.spotify";

/** Spotify, whichever plays, then each player on the bus, and a chosen one that is not there. */
function playerChoices(players: PlayerEntry[], chosen: PlayerChoice): Option<PlayerChoice>[] {
  const choices: Option<PlayerChoice>[] = [
    { value: "spotify", label: "Spotify" },
    { value: "playing", label: "Whichever is playing" },
  ];
  for (const { name, identity } of players)
    if (name !== spotifyBusName) choices.push({ value: name as PlayerChoice, label: identity });
  const named = chosenPlayer(chosen);
  if (named !== null && !choices.some((c) => c.value === named)) choices.push({ value: chosen, label: nameOfAbsent(named) });
  return choices;
}

const sizes: Option<BubbleSize>[] = [
  { value: 60, label: "Small" },
  { value: 75, label: "Medium" },
  { value: 96, label: "Large" },
];

function Row({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <div class="prefsRow">
      <span class="prefsLabel">{label}</span>
      <div class="prefsControl">{children}</div>
    </div>
  );
}

/** One button per option, the chosen one marked. */
function Choices<T extends string | number>({ options, chosen, onChoose }: { options: Option<T>[]; chosen: T; onChoose: (value: T) => void }) {
  return (
    <>
      {options.map(({ value, label }) => (
        <PageButton key={value} class={chosen === value ? "prefsButton selected" : "prefsButton"} onClick={() => onChoose(value)}>
          {label}
        </PageButton>
      ))}
    </>
  );
}

function OnOff({ on, onChange }: { on: boolean; onChange: (on: boolean) => void }) {
  return (
    <PageButton class={on ? "prefsButton selected" : "prefsButton"} onClick={() => onChange(!on)}>
      {on ? "On" : "Off"}
    </PageButton>
  );
}

/** Choices beyond the widget's own ways; each takes effect at once, in every window. */
export function PreferencesPage() {
  const prefs = usePrefs();
  const [record, setRecord] = useState<PlayerRecord | null>(null);
  usePlayer(setRecord);
  const following = record?.player ?? "";
  const players = usePlayerList(following);

  return (
    <div class="preferencesPage">
      <Row label="Player">
        <Choices
          options={playerChoices(players, prefs.player)}
          chosen={prefs.player}
          onChoose={(choice) => void setPref("player", choice).catch(ignoreFailure)}
        />
      </Row>
      {prefs.player === "playing" && <p class="prefsNote following">Following: {following || "no player"}</p>}
      {absentPlayer(prefs.player, record) !== null && <p class="prefsNote following">{notRunning}</p>}
      <Row label="Hide the bubble while nothing plays">
        <OnOff on={prefs.hideWhenIdle} onChange={(on) => void setPref("hideWhenIdle", on).catch(ignoreFailure)} />
      </Row>
      <Row label="Scroll over the bubble for volume">
        <OnOff on={prefs.scrollVolume} onChange={(on) => void setPref("scrollVolume", on).catch(ignoreFailure)} />
      </Row>
      <Row label="Shortcut">
        <ShortcutRecorder shortcut={prefs.shortcut} />
      </Row>
      <Row label="Bubble position">
        <PageButton class="prefsButton" onClick={() => void resetPlace().catch(ignoreFailure)}>
          Reset position
        </PageButton>
      </Row>
      <Row label="Bubble size">
        <Choices options={sizes} chosen={prefs.bubbleSize} onChoose={(size) => void setPref("bubbleSize", size).catch(ignoreFailure)} />
      </Row>
    </div>
  );
}
