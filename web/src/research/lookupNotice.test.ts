import { describe, expect, it } from "vitest";
import { failureCause, lookupNoticeText, refreshToast, type LookupFailure } from "./lookupNotice";

// the error texts the native side gives a view history lookup
const UNREACHABLE = "ViewStats request failed: Could not reach the Quorvantis service: Server returned nothing (no headers, no data)";
const BAD_GATEWAY = "ViewStats API error (502 Bad Gateway): <html><body><h1>502 Bad Gateway</h1></body></html>";
const UNAVAILABLE = "ViewStats API error (503 Service Unavailable): ";
const RATE_LIMITED = "Rate limited - please try again later";

const NOT_FOUND = "Channel not found";

const failed = (error: string, shown: LookupFailure["shown"]): LookupFailure => ({ error, shown });
/** A page of n channels with a handle (looked up) and one without (never looked up). */
const page = (n: number) => [...Array.from({ length: n }, (_, i) => ({ custom_url: `@c${i}` })), { custom_url: null }];

describe("the Research lookup notice", () => {
  it("says nothing while no lookup failed", () => {
    expect(lookupNoticeText([], page(12))).toBeNull();
  });

  // the lookup of every channel with a handle failed: the notice speaks of the whole page
  it.each<[string, LookupFailure[], string]>([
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
      "out of reach for some, a status for others: each cause in its own parenthesis",
      [failed(UNREACHABLE, "lastLoad"), failed(UNAVAILABLE, "lastLoad"), failed(UNAVAILABLE, null)],
      "The view history of 3 channels could not be looked up: 1 channel (Could not reach the Quorvantis service) and 2 channels (503 Service Unavailable). The figures shown are from the last successful load.",
    ],
    [
      "more causes than fit",
      ["a", "b", "c", "d", "e", "a"].map((e) => failed(e, null)),
      "The view history of 6 channels could not be looked up: 2 channels (a), 1 channel (b), 1 channel (c) and 2 channels (other causes). No view history could be loaded.",
    ],
  ])("every channel's lookup failed: %s", (_case, failures, text) => {
    expect(lookupNoticeText(failures, page(failures.length))).toBe(text);
  });

  // 12 channels on the page: the second sentence speaks of the failed ones only
  it.each<[string, LookupFailure[], string]>([
    [
      "one of twelve not found, nothing stored for it",
      [failed(NOT_FOUND, null)],
      "The view history of 1 channel could not be looked up (Channel not found). It has no stored figures to show.",
    ],
    [
      "one out of reach, its figures kept",
      [failed(UNREACHABLE, "lastLoad")],
      "The view history of 1 channel could not be looked up (Could not reach the Quorvantis service). Its figures are from the last successful load.",
    ],
    [
      "one from its snapshots",
      [failed(UNAVAILABLE, "snapshots")],
      "The view history of 1 channel could not be looked up (503 Service Unavailable). Its figures are from its stored snapshots.",
    ],
    [
      "two, their figures kept",
      [failed(UNAVAILABLE, "lastLoad"), failed(UNAVAILABLE, "lastLoad")],
      "The view history of 2 channels could not be looked up (503 Service Unavailable). Their figures are from the last successful load.",
    ],
    [
      "two from their snapshots",
      [failed(BAD_GATEWAY, "snapshots"), failed(BAD_GATEWAY, "snapshots")],
      "The view history of 2 channels could not be looked up (502 Bad Gateway). Their figures are from their stored snapshots.",
    ],
    [
      "two with nothing stored",
      [failed(NOT_FOUND, null), failed(NOT_FOUND, null)],
      "The view history of 2 channels could not be looked up (Channel not found). They have no stored figures to show.",
    ],
    [
      "two causes, three sources",
      [failed(NOT_FOUND, null), failed(UNAVAILABLE, "lastLoad"), failed(UNAVAILABLE, "snapshots"), failed(UNAVAILABLE, "lastLoad")],
      "The view history of 4 channels could not be looked up: 1 channel (Channel not found) and 3 channels (503 Service Unavailable). Of these, 2 show figures from the last successful load, 1 shows figures from its stored snapshots and 1 has no stored figures to show.",
    ],
    [
      "two sources",
      [failed(RATE_LIMITED, null), failed(RATE_LIMITED, null), failed(RATE_LIMITED, "snapshots"), failed(RATE_LIMITED, "snapshots")],
      "The view history of 4 channels could not be looked up (Rate limited - please try again later). Of these, 2 show figures from their stored snapshots and 2 have no stored figures to show.",
    ],
  ])("some channels' lookups failed: %s", (_case, failures, text) => {
    expect(lookupNoticeText(failures, page(12))).toBe(text);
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
