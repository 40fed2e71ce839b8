// Key combinations as the host registers them ("Control+Alt+K") and as a desktop shows them
// ("Ctrl+Alt+K").

const modifierKeys = new Set(["Control", "Shift", "Alt", "Meta", "Super", "Hyper", "OS", "AltGraph", "CapsLock"]);

const namedCodes: Record<string, string> = {
  Space: "Space",
  Enter: "Enter",
  Tab: "Tab",
  Backspace: "Backspace",
  Delete: "Delete",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
  Home: "Home",
  End: "End",
};

type KeyPress = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">;

/** The key itself, in the host's names; null for a key it cannot grab. */
function keyName({ key, code }: KeyPress): string | null {
  if (/^F([1-9]|1[0-9]|2[0-4])$/.test(code)) return code;
  if (namedCodes[code]) return namedCodes[code];
  // The layout's own letter or digit where it types one, else the key's place.
  if (/^[a-z0-9]$/i.test(key)) return key.toUpperCase();
  const place = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(code);
  return place ? (place[1] ?? place[2] ?? null) : null;
}

/**
 * The combination a key press makes, for the recorder: at least one modifier besides Shift, or
 * a function key (Shift alone would take a typed capital). Null while only modifiers are down,
 * or for a combination that cannot be a shortcut.
 */
export function acceleratorOf(press: KeyPress): string | null {
  if (modifierKeys.has(press.key)) return null;
  const key = keyName(press);
  if (!key) return null;
  const mods = [
    press.ctrlKey && "Control",
    press.altKey && "Alt",
    press.shiftKey && "Shift",
    press.metaKey && "Super",
  ].filter((m): m is string => Boolean(m));
  const functionKey = /^F\d+$/.test(key);
  if (!functionKey && !press.ctrlKey && !press.altKey && !press.metaKey) return null;
  return [...mods, key].join("+");
}

const shownModifiers: Record<string, string> = {
  commandorcontrol: "Ctrl",
  cmdorctrl: "Ctrl",
  control: "Ctrl",
  ctrl: "Ctrl",
  shift: "Shift",
  alt: "Alt",
  option: "Alt",
  super: "Super",
  command: "Super",
  cmd: "Super",
  meta: "Super",
};

/** As desktops show a combination: "Ctrl+Shift+Space". */
export function shownAccelerator(accelerator: string): string {
  return accelerator
    .split("+")
    .map((part) => {
      const lower = part.toLowerCase();
      if (shownModifiers[lower]) return shownModifiers[lower];
      return part.length === 1 ? part.toUpperCase() : part.charAt(0).toUpperCase() + part.slice(1);
    })
    .join("+");
}
