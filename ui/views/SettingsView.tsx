export type SettingsViewProps = {
  userHash: string;
  userEmail: string | undefined;
  isAuth: boolean;
};

export function SettingsView({ userHash, userEmail, isAuth }: SettingsViewProps) {
  return (
    <div data-view="settings" data-user-hash={userHash} data-user-email={userEmail ?? ""} data-auth={String(isAuth)}>
      SettingsView
    </div>
  );
}
