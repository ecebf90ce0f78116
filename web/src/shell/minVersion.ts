import { getAuthClient } from "../platform/authClient";
import { APP_VERSION, compareVersions } from "./version";
import { errorText } from "../platform";

export type MinimumVersionResult = { status: "ok" } | { status: "update-required"; downloadUrl: string };

/** Reads the lowest allowed version from the hosted service; any failure lets the application run. */
export async function checkMinimumVersion(): Promise<MinimumVersionResult> {
  try {
    const { data, error } = await getAuthClient()
      .from("app_config")
      .select("key, value")
      .in("key", ["min_version", "download_url"]);
    if (error) {
      console.error("Failed to check app version:", error.message);
      return { status: "ok" };
    }
    const rows = (data ?? []) as { key: string; value: string | null }[];
    const minVersion = rows.find((r) => r.key === "min_version")?.value;
    if (!minVersion) return { status: "ok" };
    const downloadUrl = rows.find((r) => r.key === "download_url")?.value ?? "";
    return compareVersions(APP_VERSION, minVersion) < 0
      ? { status: "update-required", downloadUrl }
      : { status: "ok" };
  } catch (err) {
    console.error("Version check error:", errorText(err));
    return { status: "ok" };
  }
}
