import { useEffect, useState } from "preact/hooks";
import { getVersion } from "../host/app";
import { checkUpdate } from "../host/updater";
import { PageButton } from "../views/settings/PageButton";
import { fetchLatestTag, isUpToDate } from "./latestRelease";
import "./UpdatePage.css";

/**
 * Asks for both values each time it is shown; a failed request leaves its value unknown. When
 * the latest release cannot be read, no badge says either way and the check stays offered.
 */
export function UpdatePage() {
  const [version, setVersion] = useState<string | undefined>(undefined);
  const [latestTag, setLatestTag] = useState<string | undefined>(undefined);
  const [releaseUnread, setReleaseUnread] = useState(false);

  useEffect(() => {
    // Answers that come after another tab was selected belong to no page.
    let shown = true;
    getVersion().then((value) => shown && setVersion(value), console.error);
    fetchLatestTag().then(
      (tag) => {
        if (!shown) return;
        setLatestTag(tag);
        setReleaseUnread(tag === undefined);
      },
      (err: unknown) => {
        console.error(err);
        if (shown) setReleaseUnread(true);
      },
    );
    return () => {
      shown = false;
    };
  }, []);

  const upToDate = !releaseUnread && isUpToDate(version, latestTag);
  return (
    <div class="updatePage">
      <div class="versionRow">
        <span class="version">Version {version ?? ""}</span>
        {!releaseUnread && (
          <span class={upToDate ? "badge updated" : "badge notUpdated"}>{upToDate ? "Updated" : "Not Updated"}</span>
        )}
      </div>
      <PageButton class="checkButton" disabled={upToDate} onClick={() => checkUpdate().catch(console.error)}>
        Check for updates
      </PageButton>
    </div>
  );
}
