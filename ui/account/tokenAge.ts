// When the widget fetches its token again: at an expansion, once the token is
// older than 50 minutes or none was loaded.

const maxTokenAgeMs = 50 * 60 * 1000;

export function isTokenExpiring(tokenTime: number | undefined, now: number = Date.now()): boolean {
  return tokenTime === undefined || now - tokenTime > maxTokenAgeMs;
}

/** renew fetches and stores a new token; reload then reads it into the search client. */
export async function renewTokenIfExpiring(
  tokenTime: number | undefined,
  renew: () => Promise<unknown>,
  reload: () => Promise<unknown>,
  now: number = Date.now(),
): Promise<void> {
  if (!isTokenExpiring(tokenTime, now)) {
    console.info("token all good, no action needed");
    return;
  }
  console.info("token is expiring");
  await renew();
  await reload();
}
