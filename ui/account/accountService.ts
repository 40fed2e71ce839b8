// What the page asks of the maker's account service, and the address of
// Spotify's authorize page that links an install to an account.
import { settings, type Settings } from "../host/init";

const scopes = [
  "user-read-email",
  "user-read-currently-playing",
  "user-library-read",
  "user-read-playback-state",
  "user-modify-playback-state",
  "playlist-read-private",
];

/** The authorize address without its state; the login link appends "&state=" and the hash. */
export function authorizeUrl(
  given: Pick<Settings, "accountApiBase" | "spotifyAccountsHost" | "spotifyClientId"> = settings(),
): string {
  // The account service registered the redirect address in exactly this plain form.
  return (
    `https://${given.spotifyAccountsHost}/authorize` +
    `?client_id=${given.spotifyClientId}` +
    `&response_type=code` +
    `&scope=${scopes.join("%20")}` +
    `&redirect_uri=${given.accountApiBase}/login`
  );
}

/**
 * Asks the account service for the token of an install; gives the parsed JSON
 * answer, which should hold access_token, email and token_time. Errors are built here so
 * that no logged message carries the request address, which holds the hash.
 */
export async function fetchInitData(hash: string, accountApiBase = settings().accountApiBase): Promise<unknown> {
  try {
    let response: Response;
    try {
      response = await fetch(`${accountApiBase}/init?hash=${encodeURIComponent(hash)}`);
    } catch {
      throw new Error("init request could not reach the account service");
    }
    if (!response.ok) throw new Error(`init request failed with status ${response.status}`);
    try {
      return (await response.json()) as unknown;
    } catch {
      throw new Error("init answer is not JSON");
    }
  } catch (err) {
    console.error("Error fetching data:", err);
    throw err;
  }
}
