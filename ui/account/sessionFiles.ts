// The two files of the data folder as the page sees them: "hash.conf", written
// by the host, and "app.conf", which carries the token between windows.
import { readTextFile, writeTextFile } from "../host/files";

export type SessionRecord = { token: string; token_time?: number };

/** The whole of "hash.conf", untrimmed. */
export function readInstallHash(): Promise<string> {
  return readTextFile("hash.conf");
}

/**
 * The record in "app.conf": none while the file is empty or holds no usable
 * token. Fails when the file is missing or its text is not a JSON object.
 */
export async function readSessionRecord(): Promise<SessionRecord | undefined> {
  const text = await readTextFile("app.conf");
  if (text === "") return undefined;
  const parsed = JSON.parse(text) as unknown;
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
    throw new Error("app.conf does not hold a JSON object");
  }
  const { token, token_time } = parsed as Record<string, unknown>;
  if (typeof token !== "string" || token === "") return undefined;
  return typeof token_time === "number" ? { token, token_time } : { token };
}

/** Replaces "app.conf" with the record as compact JSON, token first. */
export function writeSessionRecord(record: SessionRecord): Promise<void> {
  const ordered =
    record.token_time === undefined ? { token: record.token } : { token: record.token, token_time: record.token_time };
  return writeTextFile("app.conf", JSON.stringify(ordered));
}
