import { describe, expect, it } from "vitest";
import { failureCause, lookupNoticeText, refreshToast, type LookupFailure } from "./lookupNotice";

// the error texts the native side gives a view history lookup
const UNREACHABLE = "ViewStats request failed: Could not reach the Quorvantis service: Server returned nothing (no headers, no data)";
const BAD_GATEWAY = "ViewStats API error (502 Bad Gateway): <html><body><h1>502 Bad Gateway</h1></body></html>";
const UNAVAILABLE = "ViewStats API error (503 Service Unavailable): ";
const RATE_LIMITED = "Rate limited - please try again later";

const failed = (error: string, shown: LookupFailure["shown"]): LookupFailure => ({ error, shown });

describe("the Research lookup notice", () => {
  it.each<[string, LookupFailure[], string | null]>([
    ["no failure", [], null],
    [
      "out of reach, figures kept",
      [failed(UNREACHABLE, "lastLoad"), failed(UNREACHABLE, "lastLoad")],
      "Could not reach the Quorvantis service. The figures shown are from the last successful load.",
    ],
    ["out of reach, nothing to show", [failed(UNREACHABLE, null)], "Could not reach the Quorvantis service. No view history could be loaded."],
    [
      "out of reach, one from the last load and one from its snapshots",
      [failed(UNREACHABLE, "lastLoad"), failed(UNREACHABLE, "snapshots"), failed(UNREACHABLE, null)],
      "Could not reach the Quorvantis service. The figures shown are from the last successful load and the stored snapshots.",
    ],
    [
      "503: the status, not the body",
      [failed(UNAVAILABLE, "lastLoad")],
      "The view history of 1 channel could not be looked up (503 Service Unavailable). The figures shown are from the last successful load.",
    ],
    [
      "502 with a page for a body",
      [failed(BAD_GATEWAY, "snapshots"), failed(BAD_GATEWAY, "snapshots")],
      "The view history of 2 channels could not be looked up (502 Bad Gateway). The figures shown are from the stored snapshots.",
    ],
    [
      "429 in its own words",
      [failed(RATE_LIMITED, null)],
      "The view history of 1 channel could not be looked up (Rate limited - please try again later). No view history could be loaded.",
    ],
    [
      "out of reach for some, a status for others: each cause once",
      [failed(UNREACHABLE, "lastLoad"), failed(UNAVAILABLE, "lastLoad"), failed(UNAVAILABLE, null)],
      "The view history of 3 channels could not be looked up (Could not reach the Quorvantis service; 503 Service Unavailable). The figures shown are from the last successful load.",
    ],
    [
      "more causes than fit",
      ["a", "b", "c", "d"].map((e) => failed(e, null)),
      "The view history of 4 channels could not be looked up (a; b; c; …). No view history could be loaded.",
    ],
  ])("%s", (_case, failures, text) => {
    expect(lookupNoticeText(failures)).toBe(text);
  });

  it("shortens a long cause without a status", () => {
    const cause = failureCause("x".repeat(200));
    expect(cause).toHaveLength(80);
    expect(cause.endsWith("…")).toBe(true);
  });
});

describe("the refresh's closing toast", () => {
  it.each([
    [{ channels: 12, failed: 0 }, "Stats refreshed successfully", "success"],
    [{ channels: 0, failed: 0 }, "Stats refreshed successfully", "success"],
    [{ channels: 12, failed: 3 }, "3 of 12 channels could not be refreshed", "warning"],
    [{ channels: 12, failed: 12 }, "12 of 12 channels could not be refreshed", "error"],
    [{ channels: 1, failed: 1 }, "1 of 1 channel could not be refreshed", "error"],
  ])("%o", (outcome, text, type) => {
    expect(refreshToast(outcome)).toEqual({ text, type });
  });
});
