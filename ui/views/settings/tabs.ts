// The settings window's tabs, top to bottom in the side bar.
export const settingsTabs = [
  { label: "Login", icon: "login-circle" },
  { label: "Update", icon: "refresh" },
  { label: "System", icon: "dashboard-2" },
  { label: "Preferences", icon: "equalizer" },
] as const;

export type TabLabel = (typeof settingsTabs)[number]["label"];

/** The outline glyph of an icon font name. */
export function iconClass(name: string): string {
  return `ri-${name}-line`;
}
