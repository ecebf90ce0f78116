import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../platform/testing/fakeShell";
import type { SortOrder } from "./channelMath";
import { useChannelShorts } from "./useChannelShorts";

let shell: ReturnType<typeof installFakeShell>;
let requests: { offset: number; sortBy: string }[];
/** Shorts the fake channel lists for the latest order. */
let total: number;

const page = (offset: number, count: number) =>
  Array.from({ length: Math.max(0, Math.min(count, total - offset)) }, (_, i) => ({
    id: `v${offset + i}`,
    title: `t${offset + i}`,
    thumbnail: "",
    published_at: "",
    view_count: offset + i,
  }));

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  requests = [];
  total = 100;
  shell = installFakeShell({
    get_channel_shorts: ({ offset, maxResults, sortBy }) => {
      requests.push({ offset: offset as number, sortBy: sortBy as string });
      return page(offset as number, maxResults as number);
    },
  });
});
afterEach(() => shell.uninstall());

function render(sort: SortOrder) {
  return renderHook(({ s }) => useChannelShorts("UCx", "token", s, true), { initialProps: { s: sort } });
}

describe("Shorts paging", () => {
  it("pages of 40 until a short page; a second request while one loads is not sent", async () => {
    const { result } = render("latest");
    await waitFor(() => expect(result.current.shorts).toHaveLength(40));
    act(() => {
      result.current.loadMore();
      result.current.loadMore();
    });
    await waitFor(() => expect(result.current.shorts).toHaveLength(80));
    act(() => result.current.loadMore());
    await waitFor(() => expect(result.current.shorts).toHaveLength(100));
    expect(result.current.hasMore).toBe(false);
    act(() => result.current.loadMore());
    expect(requests.map((r) => r.offset)).toEqual([0, 40, 80]);
    expect(new Set(result.current.shorts.map((s) => s.id)).size).toBe(100);
  });

  it.each([
    ["a first page of 39 has no more", 39, [0]],
    ["an empty next page stops the scrolling", 40, [0, 40]],
  ])("%s", async (_label, channelTotal, offsets) => {
    total = channelTotal;
    const { result } = render("latest");
    await waitFor(() => expect(result.current.loading).toBe(false));
    act(() => result.current.loadMore());
    await waitFor(() => expect(result.current.loadingMore).toBe(false));
    act(() => result.current.loadMore());
    expect(result.current.hasMore).toBe(false);
    expect(requests.map((r) => r.offset)).toEqual(offsets);
  });

  it("the first page is asked once per channel, token and order, however often the page renders, and again when asked anew", async () => {
    const { result, rerender } = renderHook(({ ready, s }) => useChannelShorts("UCx", "token", s, ready), {
      initialProps: { ready: true, s: "latest" as SortOrder },
    });
    rerender({ ready: true, s: "latest" });
    await waitFor(() => expect(result.current.shorts).toHaveLength(40));
    rerender({ ready: true, s: "latest" });
    expect(requests).toEqual([{ offset: 0, sortBy: "latest" }]);
    // not ready (no session), then ready again for the same channel and order: a new first page
    rerender({ ready: false, s: "latest" });
    rerender({ ready: true, s: "latest" });
    await waitFor(() => expect(requests).toHaveLength(2));
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.shorts.map((x) => x.id).slice(0, 2)).toEqual(["v0", "v1"]);
    expect(requests).toEqual([
      { offset: 0, sortBy: "latest" },
      { offset: 0, sortBy: "latest" },
    ]);
  });

  it("popular is one request; changing the order starts from the first page", async () => {
    const { result, rerender } = render("popular");
    await waitFor(() => expect(result.current.shorts).toHaveLength(40));
    act(() => result.current.loadMore());
    expect(result.current.hasMore).toBe(false);
    rerender({ s: "oldest" });
    await waitFor(() => expect(requests.at(-1)).toEqual({ offset: 0, sortBy: "oldest" }));
    expect(requests.map((r) => r.sortBy)).toEqual(["popular", "oldest"]);
  });
});
