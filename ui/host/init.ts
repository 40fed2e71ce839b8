// Start-up data that the host injects into every window before page scripts run.

export type Settings = {
  accountApiBase: string;
  spotifyAccountsHost: string;
  spotifyClientId: string;
  webApiHost: string;
  releaseApiBase: string;
  releaseOwner: string;
  releaseRepo: string;
};

export type InitData = { label: string; settings: Settings };

declare global {
  interface Window {
    __LUMABAR__?: unknown;
  }
}

const settingNames: (keyof Settings)[] = [
  "accountApiBase",
  "spotifyAccountsHost",
  "spotifyClientId",
  "webApiHost",
  "releaseApiBase",
  "releaseOwner",
  "releaseRepo",
];

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** The injected data; anything missing or mistyped reads as empty text. */
export function initData(): InitData {
  const raw = (typeof window === "undefined" ? undefined : window.__LUMABAR__) as
    | { label?: unknown; settings?: Record<string, unknown> }
    | undefined;
  const given = raw?.settings ?? {};
  const settings = Object.fromEntries(settingNames.map((name) => [name, text(given[name])])) as Settings;
  return { label: text(raw?.label), settings };
}

export function windowLabel(): string {
  return initData().label;
}

export function settings(): Settings {
  return initData().settings;
}
