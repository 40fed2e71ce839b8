// The token's road: from the account service into "app.conf", and from there
// into the search client.
import { fetchInitData } from "./accountService";
import { readSessionRecord, writeSessionRecord } from "./sessionFiles";

/** What getDataWithHash reports once it stored a token. */
export type SessionReport = { email: string | undefined };

/**
 * Fetches the install's token and stores it. Reports the account's e-mail
 * address only when a token was stored; never fails.
 */
export async function getDataWithHash(hash: string): Promise<SessionReport | undefined> {
  try {
    const body = await fetchInitData(hash);
    const fields = (typeof body === "object" && body !== null ? body : {}) as Record<string, unknown>;
    const { access_token, email, token_time } = fields;
    if (typeof access_token !== "string" || access_token === "") return undefined;
    await writeSessionRecord({
      token: access_token,
      token_time: typeof token_time === "number" ? token_time : undefined,
    });
    return { email: typeof email === "string" ? email : undefined };
  } catch (err) {
    console.error("Error in getDataWithHash:", err);
    return undefined;
  }
}

/** A token was loaded; its issue time is missing when the record had none. */
export type LoadedToken = { tokenTime: number | undefined };

/**
 * Hands the stored token to setToken. Gives undefined when no token could be
 * loaded (no file, no record, no token), so the caller keeps its token time;
 * a token without token_time gives a time of none, so it counts as expiring.
 */
export async function loadAccessToken(setToken: (token: string) => void): Promise<LoadedToken | undefined> {
  const record = await readSessionRecord().catch(() => undefined);
  if (!record) return undefined;
  setToken(record.token);
  return { tokenTime: record.token_time };
}
