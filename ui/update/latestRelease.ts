// The latest published release on the code-hosting service, by its tag.
import { settings, type Settings } from "../host/init";

/** The release's tag_name; none when the answer carries no text there. */
export async function fetchLatestTag(
  given: Pick<Settings, "releaseApiBase" | "releaseOwner" | "releaseRepo"> = settings(),
): Promise<string | undefined> {
  const response = await fetch(`${given.releaseApiBase}/repos/${given.releaseOwner}/${given.releaseRepo}/releases/latest`);
  if (!response.ok) throw new Error(`latest-release request failed with status ${response.status}`);
  const body = (await response.json()) as unknown;
  const tag = typeof body === "object" && body !== null ? (body as Record<string, unknown>).tag_name : undefined;
  return typeof tag === "string" ? tag : undefined;
}

/** Plain text equality, with no version order: "v0.1.3" is not "0.1.3". Two unknowns are equal. */
export function isUpToDate(version: string | undefined, latestTag: string | undefined): boolean {
  return version === latestTag;
}
