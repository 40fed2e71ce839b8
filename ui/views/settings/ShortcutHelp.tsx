import { useEffect, useState } from "preact/hooks";
import { addToDesktop, type Desktop, type DesktopKeys, desktopKeys, isRegistered } from "../../host/globalShortcut";
import { expandShortcut } from "../MiniView";
import { PageButton } from "./PageButton";
import "./ShortcutHelp.css";

const keys = "Ctrl+Shift+Space";

/** Where each desktop keeps its own keys, and what to put there. */
const howTo: Record<Desktop, { where: string; what: string }> = {
  gnome: {
    where: `In Settings › Keyboard › Keyboard Shortcuts, add a custom shortcut on ${keys} that runs`,
    what: "lumabar --toggle",
  },
  kde: { where: `In System Settings › Shortcuts, add a command on ${keys} that runs`, what: "lumabar --toggle" },
  sway: { where: "Add this line to your sway config:", what: "bindsym Ctrl+Shift+space exec lumabar --toggle" },
  hyprland: {
    where: "Add this line to your Hyprland config:",
    what: "bind = CTRL SHIFT, space, exec, lumabar --toggle",
  },
  other: { where: `In your desktop's keyboard settings, bind ${keys} to the command`, what: "lumabar --toggle" },
};

type Adding = "idle" | "confirm" | "added" | { failed: string };

/**
 * Shown only where the desktop gave the widget's shortcut to no way of ours: how to bind it in
 * the desktop's own settings, and on GNOME a button that does it once the user confirms.
 */
export function ShortcutHelp() {
  const [desktop, setDesktop] = useState<DesktopKeys | null>(null);
  const [adding, setAdding] = useState<Adding>("idle");

  useEffect(() => {
    let live = true;
    (async () => {
      if (await isRegistered(expandShortcut)) return;
      const found = await desktopKeys();
      if (live) setDesktop(found);
    })().catch(console.error);
    return () => {
      live = false;
    };
  }, []);

  if (!desktop) return null;
  const { where, what } = howTo[desktop.desktop];
  const add = () =>
    addToDesktop(expandShortcut).then(
      () => setAdding("added"),
      (err: unknown) => setAdding({ failed: err instanceof Error ? err.message : String(err) }),
    );

  return (
    <div class="shortcutHelp">
      <p>{keys} could not be taken as a shortcut on this desktop.</p>
      <p>
        {where} <code>{what}</code>
      </p>
      {desktop.canAdd && adding === "idle" && (
        <PageButton class="systemButton" onClick={() => setAdding("confirm")}>
          Add it for me
        </PageButton>
      )}
      {adding === "confirm" && (
        <div class="confirm">
          <p>Add {keys}, running lumabar --toggle, to GNOME's keyboard shortcuts?</p>
          <PageButton class="systemButton" onClick={add}>
            Add
          </PageButton>
          <PageButton class="systemButton" onClick={() => setAdding("idle")}>
            Cancel
          </PageButton>
        </div>
      )}
      {adding === "added" && <p>Added: {keys} now opens the widget.</p>}
      {typeof adding === "object" && <p>Could not add it: {adding.failed}</p>}
    </div>
  );
}
