import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { FakeHost } from "../host/fakeHost";
import { SettingsView } from "../views/SettingsView";
import { UpdatePage } from "./UpdatePage";
import { settleTurns as settle } from "../testing/settle";

const releaseUrl = "http://127.0.0.1:10/repos/owner/repo/releases/latest";
const pending = () => new Promise<never>(() => {});

let host: FakeHost;
let fetchMock: ReturnType<typeof vi.fn>;
let errors: ReturnType<typeof vi.spyOn>;
let container: HTMLElement;

beforeEach(() => {
  window.__LUMABAR__ = {
    label: "settings",
    settings: { releaseApiBase: "http://127.0.0.1:10", releaseOwner: "owner", releaseRepo: "repo" },
  };
  host = new FakeHost();
  fetchMock = vi.fn();
  vi.stubGlobal("fetch", fetchMock);
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
  container = document.createElement("div");
});
afterEach(() => {
  act(() => render(null, container));
  host.uninstall();
  delete window.__LUMABAR__;
  vi.unstubAllGlobals();
  errors.mockRestore();
});

function page() {
  const button = container.querySelector("button")!;
  return {
    version: container.querySelector(".version")?.textContent,
    badge: container.querySelector(".badge")?.textContent,
    green: container.querySelector(".badge")?.classList.contains("updated"),
    disabled: button.disabled,
    button: button.textContent,
  };
}

const released = (tag: unknown) => async () => new Response(JSON.stringify({ tag_name: tag, name: "x" }));

it.each<[string, () => unknown, () => Promise<Response>, ReturnType<typeof page>]>([
  ["equal texts", () => "0.1.3", released("0.1.3"),
    { version: "Version 0.1.3", badge: "Updated", green: true, disabled: true, button: "Check for updates" }],
  ["a tag with a leading v", () => "0.1.3", released("v0.1.3"),
    { version: "Version 0.1.3", badge: "Not Updated", green: false, disabled: false, button: "Check for updates" }],
  ["an older tag", () => "0.1.3", released("0.1.2"),
    { version: "Version 0.1.3", badge: "Not Updated", green: false, disabled: false, button: "Check for updates" }],
  ["nothing known yet", pending, pending,
    { version: "Version ", badge: "Updated", green: true, disabled: true, button: "Check for updates" }],
  ["only the tag known", pending, released("0.1.3"),
    { version: "Version ", badge: "Not Updated", green: false, disabled: false, button: "Check for updates" }],
  ["a release without a text tag", () => "0.1.3", released(13),
    { version: "Version 0.1.3", badge: undefined, green: undefined, disabled: false, button: "Check for updates" }],
  ["a release without a tag at all", () => "0.1.3", async () => new Response("{}"),
    { version: "Version 0.1.3", badge: undefined, green: undefined, disabled: false, button: "Check for updates" }],
])("%s", async (_name, version, release, shown) => {
  host.respond("app.version", version);
  fetchMock.mockImplementation(release);
  act(() => render(<UpdatePage />, container));
  await settle();
  expect(page()).toEqual(shown);
  expect(fetchMock.mock.calls).toEqual([[releaseUrl]]);
});

it.each<[string, () => Promise<Response>]>([
  ["a status outside 200-299", async () => new Response("{}", { status: 404 })],
  ["no network", async () => Promise.reject(new TypeError("Load failed"))],
  ["an answer that is not JSON", async () => new Response("<html>")],
])("logs a failed release request (%s), shows no badge, and the button still asks the updater", async (_name, release) => {
  host.answer("app.version", "0.1.3");
  fetchMock.mockImplementation(release);
  act(() => render(<UpdatePage />, container));
  await settle();
  expect(page()).toMatchObject({ version: "Version 0.1.3", badge: undefined, disabled: false });
  expect(errors).toHaveBeenCalledTimes(1);
  expect(errors.mock.calls[0]?.[0]).toBeInstanceOf(Error);
  act(() => container.querySelector("button")!.click());
  await settle();
  expect(host.sent("event.emit")).toEqual([{ event: "updater:check" }]);
  expect(fetchMock).toHaveBeenCalledTimes(1);
});

it("asks for both again each time the Update tab is selected, and not on other tabs", async () => {
  host.answer("app.version", "0.1.3");
  fetchMock.mockImplementation(released("0.1.3"));
  document.body.append(container);
  act(() => render(<SettingsView userHash="ABC123" userEmail={undefined} isAuth={false} />, container));
  const select = async (label: string) => {
    act(() => container.querySelector<HTMLElement>(`.tabIcon[aria-label="${label}"]`)!.click());
    await settle();
  };
  await select("Update");
  await select("Update");
  expect([host.sent("app.version").length, fetchMock.mock.calls.length]).toEqual([1, 1]);
  await select("System");
  await select("Login");
  expect(container.querySelector(".updatePage")).toBeNull();
  await select("Update");
  expect([host.sent("app.version").length, fetchMock.mock.calls.length]).toEqual([2, 2]);
  expect(fetchMock.mock.calls[1]).toEqual([releaseUrl]);
  expect(page()).toMatchObject({ badge: "Updated" });
  container.remove();
});
