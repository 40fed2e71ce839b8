import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { getDataWithHash } from "../account/session";
import { readInstallHash } from "../account/sessionFiles";
import { windowLabel } from "../host/init";
import { MiniView } from "./MiniView";
import { SettingsView } from "./SettingsView";
import { WidgetView } from "./WidgetView";

/** Shows the view of the window it runs in; the settings window also asks for the session once. */
export function AppRoot() {
  const [label] = useState(windowLabel);
  const [userHash, setUserHash] = useState("");
  const [userEmail, setUserEmail] = useState<string | undefined>(undefined);
  const [isAuth, setIsAuth] = useState(false);
  const hashRef = useRef(userHash);
  hashRef.current = userHash;

  const initSession = useCallback(async (hash: string) => {
    const report = await getDataWithHash(hash);
    if (!report) return;
    setUserEmail(report.email);
    setIsAuth(true);
  }, []);

  useEffect(() => {
    // A missing "hash.conf" leaves the hash empty, without a message.
    readInstallHash().then(setUserHash, () => {});
  }, []);

  useEffect(() => {
    if (userHash.length === 6 && label !== "main" && label !== "mini") void initSession(userHash);
  }, [userHash, label, initSession]);

  const localInitData = useCallback(() => initSession(hashRef.current), [initSession]);

  if (label === "main") return <WidgetView localInitData={localInitData} />;
  if (label === "mini") return <MiniView />;
  return <SettingsView userHash={userHash} userEmail={userEmail} isAuth={isAuth} />;
}
