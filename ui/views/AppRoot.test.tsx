import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../host/fakeHost";
import { AppRoot } from "./AppRoot";
import type { SettingsViewProps } from "./SettingsView";
import type { WidgetViewProps } from "./WidgetView";
import { settleTurns as settle } from "../testing/settle";

// The props of the widget's first render: the widget registers its handlers once, at mount.
let widgetProps: WidgetViewProps | undefined;
vi.mock("./WidgetView", () => ({
  WidgetView: (props: WidgetViewProps) => {
    widgetProps ??= props;
    return <div data-view="widget" />;
  },
}));

// The props of the settings view's latest render.
let settingsProps: SettingsViewProps | undefined;
vi.mock("./SettingsView", () => ({
  SettingsView: (props: SettingsViewProps) => {
    settingsProps = props;
    return <div data-view="settings" />;
  },
}));

const base = "https://account.example.test";
let host: FakeHost;
let folder: Map<string, string>;
let fetchMock: ReturnType<typeof vi.fn>;
let container: HTMLElement;

function start(label: string, hash: string | undefined, initAnswer = '{"access_token":"T","email":"me@example.test","token_time":5}') {
  if (hash !== undefined) folder.set("hash.conf", hash);
  window.__LUMABAR__ = { label, settings: { accountApiBase: base } };
  fetchMock.mockImplementation(async () => new Response(initAnswer, { status: 200 }));
  act(() => render(<AppRoot />, container));
}

function view() {
  return container.firstElementChild as HTMLElement;
}

beforeEach(() => {
  folder = new Map([["app.conf", ""]]);
  host = new FakeHost().files(folder);
  fetchMock = vi.fn();
  vi.stubGlobal("fetch", fetchMock);
  container = document.createElement("div");
  widgetProps = undefined;
  settingsProps = undefined;
});
afterEach(() => {
  act(() => render(null, container));
  host.uninstall();
  delete window.__LUMABAR__;
  vi.unstubAllGlobals();
});

it.each([
  ["main", "widget"],
  ["mini", "mini"],
  ["settings", "settings"],
  ["other", "settings"],
  ["", "settings"],
])("label %j shows the %s view before the hash is read", (label, shown) => {
  host.respond("fs.readTextFile", () => new Promise(() => {}));
  start(label, undefined);
  expect(view().dataset.view).toBe(shown);
});

describe("account call at start", () => {
  it.each<[string, string | undefined, number]>([
    ["settings", "ABC123", 1],
    ["other", "ABC123", 1],
    ["settings", "ABC12", 0],
    ["settings", "ABC1234", 0],
    ["settings", "ABC123\n", 0],
    ["settings", undefined, 0],
    ["main", "ABC123", 0],
    ["mini", "ABC123", 0],
  ])("label %j, hash %j: %i calls", async (label, hash, calls) => {
    start(label, hash);
    await settle();
    expect(fetchMock).toHaveBeenCalledTimes(calls);
    if (calls) expect(fetchMock.mock.calls[0]?.[0]).toBe(`${base}/init?hash=${hash}`);
  });

  it.each<[string, string | undefined, string, SettingsViewProps]>([
    ["a token", "ABC123", '{"access_token":"T","email":"me@example.test","token_time":5}',
      { userHash: "ABC123", isAuth: true, userEmail: "me@example.test" }],
    ["no token", "ABC123", '{"email":"me@example.test"}', { userHash: "ABC123", isAuth: false, userEmail: undefined }],
    ["a 7-char hash", "ABC123\n", '{"access_token":"T","email":"me@example.test"}',
      { userHash: "ABC123\n", isAuth: false, userEmail: undefined }],
  ])("settings view after an answer with %s", async (_name, hash, answer, props) => {
    start("settings", hash, answer);
    await settle();
    expect(settingsProps).toEqual(props);
  });

  it("keeps an empty hash when hash.conf is missing", async () => {
    start("settings", undefined);
    await settle();
    expect(settingsProps).toEqual({ userHash: "", isAuth: false, userEmail: undefined });
  });
});

it.each<[string, boolean, string]>([
  ["before the hash read completes", false, ""],
  ["after the hash read", true, "XYZ789"],
])("hands the widget a renewal that uses the current hash, %s", async (_name, hashRead, sent) => {
  if (!hashRead) host.respond("fs.readTextFile", (args) => (args?.path === "hash.conf" ? new Promise(() => {}) : ""));
  start("main", "XYZ789");
  await settle();
  expect(fetchMock).not.toHaveBeenCalled();
  await act(() => widgetProps!.localInitData());
  expect(fetchMock.mock.calls).toEqual([[`${base}/init?hash=${sent}`]]);
  expect(folder.get("app.conf")).toBe('{"token":"T","token_time":5}');
});
