// What the page asks of the maker's account service, and the address that
// starts linking an install to a Spotify account.
import { settings, type Settings } from "../host/init";

/**
 * The login address without its state; the login link appends "&state=" and the hash. It is
 * the account service's own page, where the person confirms the install being linked before
 * the service sends them on to Spotify's authorize page with the scopes it asks for.
 */
export function authorizeUrl(given: Pick<Settings, "accountApiBase" | "spotifyClientId"> = settings()): string {
  return `${given.accountApiBase}/link?client_id=${given.spotifyClientId}`;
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
