import { useState } from "preact/hooks";
import { defaultPrefs, setPref } from "../../host/prefs";
import { acceleratorOf, shownAccelerator } from "./accelerator";
import { PageButton } from "./PageButton";

type Props = { shortcut: string };

/**
 * The widget's shortcut: a click, then the next combination pressed takes the old one's place
 * once the desktop gives it. Escape gives up.
 */
export function ShortcutRecorder({ shortcut }: Props) {
  const [recording, setRecording] = useState(false);
  const [word, setWord] = useState<string | null>(null);

  const choose = (accelerator: string) => {
    setRecording(false);
    setWord(null);
    setPref("shortcut", accelerator).catch((err: unknown) => {
      console.error(err);
      setWord(`${shownAccelerator(accelerator)} is taken by another program; ${shownAccelerator(shortcut)} stays.`);
    });
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (!recording) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.key === "Escape" && !event.ctrlKey && !event.altKey && !event.metaKey) {
      setRecording(false);
      return;
    }
    const accelerator = acceleratorOf(event);
    if (accelerator) choose(accelerator);
  };

  return (
    <div class="shortcutRecorder">
      <button
        type="button"
        class={recording ? "recorder recording" : "recorder"}
        onClick={() => {
          setWord(null);
          setRecording(true);
        }}
        onKeyDown={onKeyDown}
        onBlur={() => setRecording(false)}
      >
        {recording ? "Press a combination" : shownAccelerator(shortcut)}
      </button>
      <PageButton
        class="prefsButton"
        disabled={shortcut === defaultPrefs.shortcut}
        onClick={() => choose(defaultPrefs.shortcut)}
      >
        Reset
      </PageButton>
      {word && <p class="prefsNote">{word}</p>}
    </div>
  );
}
