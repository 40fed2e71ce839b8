import { useState } from "preact/hooks";
import { UpdatePage } from "../update/UpdatePage";
import { LoginPage } from "./settings/LoginPage";
import { PreferencesPage } from "./settings/PreferencesPage";
import { SideBar } from "./settings/SideBar";
import { SystemPage } from "./settings/SystemPage";
import type { TabLabel } from "./settings/tabs";
import { TopBar } from "./settings/TopBar";
import "./SettingsView.css";

export type SettingsViewProps = {
  userHash: string;
  /** Received from the root; no page shows it. */
  userEmail: string | undefined;
  isAuth: boolean;
};

/** The settings window: its own window controls, the tabs and the selected tab's page. */
export function SettingsView({ userHash, isAuth }: SettingsViewProps) {
  const [selected, setSelected] = useState<TabLabel>("Login");

  return (
    <div id="settings">
      <TopBar />
      <div class="settingsBody">
        <SideBar selected={selected} onSelect={setSelected} />
        <div class="pageArea">
          <div class="breadcrumb">
            <span class="pill">{selected}</span>
          </div>
          {selected === "Login" && <LoginPage userHash={userHash} isAuth={isAuth} />}
          {selected === "Update" && <UpdatePage />}
          {selected === "System" && <SystemPage />}
          {selected === "Preferences" && <PreferencesPage />}
        </div>
      </div>
    </div>
  );
}
