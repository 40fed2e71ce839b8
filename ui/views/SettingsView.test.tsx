import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost, noPlayer } from "../host/fakeHost";
import { settleTurns } from "../testing/settle";
import { reloadPage } from "../host/page";
import { SettingsView, type SettingsViewProps } from "./SettingsView";

vi.mock("../host/page", () => ({ reloadPage: vi.fn() }));

const settings = {
  accountApiBase: "http://127.0.0.1:9",
  spotifyAccountsHost: "accounts.example.test",
  spotifyClientId: "cid",
  releaseApiBase: "http://127.0.0.1:10",
  releaseOwner: "o",
  releaseRepo: "r",
};
const authorize = "http://127.0.0.1:9/link?client_id=cid";

let host: FakeHost;
let container: HTMLElement;

function show(props: Partial<SettingsViewProps> = {}) {
  act(() =>
    render(<SettingsView userHash="ABC123" userEmail={undefined} isAuth={false} {...props} />, container),
  );
}

const $ = (selector: string) => container.querySelector<HTMLElement>(selector);
const pill = () => $(".pill")?.textContent;
const activeTabs = () => [...container.querySelectorAll(".tabIcon.active")].map((el) => el.getAttribute("aria-label"));
const tab = (label: string) => $(`.tabIcon[aria-label="${label}"]`)!;
const click = (el: HTMLElement) => act(() => el.click());
const button = (text: string) => [...container.querySelectorAll("button")].find((b) => b.textContent === text)!;

beforeEach(() => {
  window.__LUMABAR__ = { label: "settings", settings };
  host = new FakeHost().answer("app.version", "0.1.3").answer("shortcut.isRegistered", true);
  vi.stubGlobal("fetch", vi.fn(() => new Promise(() => {})));
  container = document.createElement("div");
  document.body.append(container);
});
afterEach(() => {
  act(() => render(null, container));
  container.remove();
  host.uninstall();
  delete window.__LUMABAR__;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.mocked(reloadPage).mockClear();
});

describe("tabs", () => {
  it("starts on Login with its icon highlighted, the four outline icons in order", () => {
    show();
    expect([...container.querySelectorAll(".sideBar i")].map((i) => i.className)).toEqual([
      "ri-login-circle-line",
      "ri-refresh-line",
      "ri-dashboard-2-line",
      "ri-equalizer-line",
    ]);
    expect(activeTabs()).toEqual(["Login"]);
    expect(pill()).toBe("Login");
    expect($(".loginLink")).not.toBeNull();
  });

  it("selects a tab by its icon; clicking the selected one changes nothing", () => {
    show();
    click(tab("System"));
    expect([activeTabs(), pill()]).toEqual([["System"], "System"]);
    expect($(".systemPage")).not.toBeNull();
    const page = $(".systemPage");
    click(tab("System"));
    expect([activeTabs(), pill()]).toEqual([["System"], "System"]);
    expect($(".systemPage")).toBe(page);
    // Mounted once: its one question, whether the shortcut is taken, asked once.
    expect(host.requests.map((r) => r.cmd)).toEqual(["shortcut.isRegistered"]);
  });

  it("keeps the selected tab when the root renders again with new values", () => {
    show();
    click(tab("Update"));
    show({ isAuth: true, userEmail: "me@example.test" });
    expect(pill()).toBe("Update");
  });
});

describe("login page", () => {
  it.each([
    ["ABC123", `${authorize}&state=ABC123`],
    ["", `${authorize}&state=`],
    ["ABC123\n", `${authorize}&state=ABC123\n`],
  ])("links hash %j to the login page, nothing encoded", (userHash, href) => {
    show({ userHash });
    const link = $(".loginLink") as HTMLAnchorElement;
    expect(link.textContent).toBe("Login With Spotify");
    expect(link.getAttribute("href")).toBe(href);
    expect(link.target).toBe("_blank");
  });

  it("reads Logged In once the root has a token", () => {
    show({ isAuth: true });
    expect($(".loginPage")?.textContent).toBe("Logged In");
    expect($(".loginLink")).toBeNull();
  });
});

describe("system page", () => {
  it("reloads the page, relaunches and quits with code 0", () => {
    show();
    click(tab("System"));
    expect([...container.querySelectorAll(".systemPage button")].map((b) => b.textContent)).toEqual([
      "Refresh app",
      "Relaunch app",
      "Quit app",
    ]);
    click(button("Refresh app"));
    expect(reloadPage).toHaveBeenCalledTimes(1);
    expect(processRequests()).toEqual([]);
    click(button("Relaunch app"));
    click(button("Quit app"));
    expect(processRequests()).toEqual([{ cmd: "process.relaunch" }, { cmd: "process.exit", args: { code: 0 } }]);
  });

  const processRequests = () => host.requests.filter((r) => r.cmd.startsWith("process."));
  const help = () => $(".shortcutHelp")?.textContent ?? null;
  async function showSystem(registered: boolean, desktop: string, canAdd: boolean) {
    host.answer("shortcut.isRegistered", registered).answer("shortcut.desktop", { desktop, canAdd });
    show();
    click(tab("System"));
    await act(settleTurns);
  }

  it("says nothing of the desktop's keys while the shortcut is taken", async () => {
    await showSystem(true, "sway", false);
    expect(help()).toBeNull();
    expect(host.requests.map((r) => r.cmd)).toEqual(["shortcut.isRegistered"]);
  });

  it.each([
    ["sway", "Add this line to your sway config: bindsym Ctrl+Shift+space exec lumabar --toggle"],
    ["hyprland", "Add this line to your Hyprland config: bind = CTRL SHIFT, space, exec, lumabar --toggle"],
    ["kde", "In System Settings › Shortcuts, add a command on Ctrl+Shift+Space that runs lumabar --toggle"],
    ["other", "In your desktop's keyboard settings, bind Ctrl+Shift+Space to the command lumabar --toggle"],
  ])("where it is not taken, on %s it says how to bind the toggle", async (desktop, howTo) => {
    await showSystem(false, desktop, false);
    expect(help()).toBe(`Ctrl+Shift+Space could not be taken as a shortcut on this desktop.${howTo}`);
    expect(button("Add it for me")).toBeUndefined();
  });

  it("on GNOME adds the key itself once the user confirms, and says how it went", async () => {
    await showSystem(false, "gnome", true);
    click(button("Add it for me"));
    click(button("Cancel"));
    expect(host.requests.filter((r) => r.cmd === "shortcut.addToDesktop")).toEqual([]);
    click(button("Add it for me"));
    expect($(".confirm")?.textContent).toContain("to GNOME's keyboard shortcuts?");
    click(button("Add"));
    await act(settleTurns);
    expect(host.requests.filter((r) => r.cmd === "shortcut.addToDesktop")).toEqual([
      { cmd: "shortcut.addToDesktop", args: { accelerator: "CommandOrControl+Shift+Space" } },
    ]);
    expect(help()).toContain("Added: Ctrl+Shift+Space now opens the widget.");
    expect(button("Add it for me")).toBeUndefined();
  });

  it("on GNOME tells why the key could not be added", async () => {
    await showSystem(false, "gnome", true);
    host.refuse("shortcut.addToDesktop", "GNOME's keyboard settings refused the shortcut's binding");
    click(button("Add it for me"));
    click(button("Add"));
    await act(settleTurns);
    expect(help()).toContain("Could not add it: GNOME's keyboard settings refused the shortcut's binding");
  });
});

describe("preferences page", () => {
  const row = (label: string) =>
    [...container.querySelectorAll<HTMLElement>(".prefsRow")].find((r) => r.querySelector(".prefsLabel")?.textContent === label)!;
  const selected = (label: string) => [...row(label).querySelectorAll(".selected")].map((b) => b.textContent);
  async function showPrefs() {
    show();
    click(tab("Preferences"));
    await act(settleTurns);
  }
  const key = (el: HTMLElement, init: KeyboardEventInit) =>
    act(() => void el.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));

  it("shows the defaults, and each choice is stored and shown at once", async () => {
    host.player({ ...noPlayer, player: "mpv" });
    await showPrefs();
    expect(selected("Player")).toEqual(["Spotify"]);
    expect([...row("Hide the bubble while nothing plays").querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Off"]);
    expect(selected("Scroll over the bubble for volume")).toEqual(["On"]);
    expect($(".following")).toBeNull();

    click(button("Whichever is playing"));
    await act(settleTurns);
    expect(selected("Player")).toEqual(["Whichever is playing"]);
    expect($(".following")?.textContent).toBe("Following: mpv");
    click(button("Off"));
    await act(settleTurns);
    expect(selected("Hide the bubble while nothing plays")).toEqual(["On"]);
    expect(host.sent("prefs.set")).toEqual([
      { key: "player", value: "playing" },
      { key: "hideWhenIdle", value: true },
    ]);
  });

  it("offers three bubble sizes, Medium first chosen, and stores the one clicked as its pixels", async () => {
    await showPrefs();
    expect([...row("Bubble size").querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Small", "Medium", "Large"]);
    expect(selected("Bubble size")).toEqual(["Medium"]);
    click(button("Large"));
    await act(settleTurns);
    expect(selected("Bubble size")).toEqual(["Large"]);
    click(button("Small"));
    await act(settleTurns);
    expect(host.sent("prefs.set")).toEqual([
      { key: "bubbleSize", value: 96 },
      { key: "bubbleSize", value: 60 },
    ]);
  });

  it("offers each player on the bus by its own name, remembers one by its bus name, and says when it is not running", async () => {
    host.answer("player.list", [
      { name: "org.mpris.MediaPlayer2.audacious", identity: "Audacious" },
      { name: "org.mpris.MediaPlayer2.spotify", identity: "Spotify" },
      { name: "org.mpris.MediaPlayer2.vlc", identity: "VLC media player" },
    ]);
    host.player({ ...noPlayer, player: "Spotify", running: true });
    await showPrefs();
    const labels = () => [...row("Player").querySelectorAll("button")].map((b) => b.textContent);
    expect(labels()).toEqual(["Spotify", "Whichever is playing", "Audacious", "VLC media player"]);
    click(button("VLC media player"));
    await act(settleTurns);
    expect(host.sent("prefs.set")).toEqual([{ key: "player", value: "org.mpris.MediaPlayer2.vlc" }]);
    expect(selected("Player")).toEqual(["VLC media player"]);
    expect($(".following")).toBeNull();

    // VLC quits: it stays a choice, by its name, and the page says it is not running.
    host.answer("player.list", [{ name: "org.mpris.MediaPlayer2.audacious", identity: "Audacious" }]);
    host.pushPlayer(noPlayer);
    await act(settleTurns); // the record, then the list asked again for it
    await act(settleTurns);
    expect(labels()).toEqual(["Spotify", "Whichever is playing", "Audacious", "vlc"]);
    expect(selected("Player")).toEqual(["vlc"]);
    expect($(".following")?.textContent).toBe("Not running");
    expect(host.sent("player.list").length).toBeGreaterThan(1);
  });

  it("records the next combination pressed as the shortcut; Reset brings back Ctrl+Shift+Space", async () => {
    await showPrefs();
    const recorder = () => $(".recorder")!;
    expect(recorder().textContent).toBe("Ctrl+Shift+Space");
    expect(button("Reset").disabled).toBe(true);
    click(recorder());
    expect(recorder().textContent).toBe("Press a combination");
    key(recorder(), { key: "k", code: "KeyK" }); // no modifier: still waiting
    key(recorder(), { key: "Alt", code: "AltLeft", altKey: true });
    expect(host.sent("prefs.set")).toEqual([]);
    key(recorder(), { key: "k", code: "KeyK", ctrlKey: true, altKey: true });
    await act(settleTurns);
    expect(host.sent("prefs.set")).toEqual([{ key: "shortcut", value: "Control+Alt+K" }]);
    expect(recorder().textContent).toBe("Ctrl+Alt+K");

    click(recorder());
    key(recorder(), { key: "Escape", code: "Escape" });
    expect(recorder().textContent).toBe("Ctrl+Alt+K");
    click(button("Reset"));
    await act(settleTurns);
    expect(host.sent("prefs.set").at(-1)).toEqual({ key: "shortcut", value: "CommandOrControl+Shift+Space" });
    expect(recorder().textContent).toBe("Ctrl+Shift+Space");
  });

  it("says so when another program holds the combination, and keeps the old one", async () => {
    host.refuse("prefs.set", "another program holds Control+Alt+K: Binding failed");
    vi.spyOn(console, "error").mockImplementation(() => {});
    await showPrefs();
    click($(".recorder")!);
    key($(".recorder")!, { key: "k", code: "KeyK", ctrlKey: true, altKey: true });
    await act(settleTurns);
    expect($(".recorder")?.textContent).toBe("Ctrl+Shift+Space");
    expect(row("Shortcut").querySelector(".prefsNote")?.textContent).toBe(
      "Ctrl+Alt+K is taken by another program; Ctrl+Shift+Space stays.",
    );
  });
});

describe("top bar", () => {
  function press(el: Element, button = 0) {
    act(() => {
      el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button }));
    });
  }

  it("drags the window only from the bar's own surface with the primary button", () => {
    show();
    press($(".dot.red")!);
    press($(".dot.green")!);
    press($(".dots")!);
    press($(".topBar")!, 2);
    expect(host.requests).toEqual([]);
    press($(".topBar")!);
    expect(host.requests).toEqual([{ cmd: "window.startDragging" }]);
  });

  it("hides with red, centres with yellow, does nothing with green", () => {
    show();
    click($(".dot.green")!);
    expect(host.requests).toEqual([]);
    click($(".dot.red")!);
    click($(".dot.yellow")!);
    expect(host.requests).toEqual([
      { cmd: "window.hide" },
      { cmd: "positioner.moveWindow", args: { position: "Center" } },
    ]);
  });
});
