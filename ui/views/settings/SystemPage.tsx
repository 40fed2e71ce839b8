import { reloadPage } from "../../host/page";
import { exit, relaunch } from "../../host/process";
import { PageButton } from "./PageButton";
import { ShortcutHelp } from "./ShortcutHelp";
import "./SystemPage.css";

export function SystemPage() {
  return (
    <div class="systemPage">
      <PageButton class="systemButton" onClick={reloadPage}>
        Refresh app
      </PageButton>
      <PageButton class="systemButton" onClick={() => relaunch().catch(console.error)}>
        Relaunch app
      </PageButton>
      <PageButton class="systemButton" onClick={() => exit(0).catch(console.error)}>
        Quit app
      </PageButton>
      <ShortcutHelp />
    </div>
  );
}
