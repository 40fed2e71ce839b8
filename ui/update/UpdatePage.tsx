import { useEffect, useState } from "preact/hooks";
import { getVersion } from "../host/app";
import { checkUpdate } from "../host/updater";
import { PageButton } from "../views/settings/PageButton";
import { fetchLatestTag, isUpToDate } from "./latestRelease";
import "./UpdatePage.css";

/** Asks for both values each time it is shown; a failed request leaves its value unknown. */
export function UpdatePage() {
  const [version, setVersion] = useState<string | undefined>(undefined);
  const [latestTag, setLatestTag] = useState<string | undefined>(undefined);

  useEffect(() => {
    // Answers that come after another tab was selected belong to no page.
    let shown = true;
    getVersion().then((value) => shown && setVersion(value), console.error);
    fetchLatestTag().then((tag) => shown && setLatestTag(tag), console.error);
    return () => {
      shown = false;
    };
  }, []);

  const upToDate = isUpToDate(version, latestTag);
  return (
    <div class="updatePage">
      <div class="versionRow">
        <span class="version">Version {version ?? ""}</span>
        <span class={upToDate ? "badge updated" : "badge notUpdated"}>{upToDate ? "Updated" : "Not Updated"}</span>
      </div>
      <PageButton class="checkButton" disabled={upToDate} onClick={() => checkUpdate().catch(console.error)}>
        Check for updates
      </PageButton>
    </div>
  );
}
