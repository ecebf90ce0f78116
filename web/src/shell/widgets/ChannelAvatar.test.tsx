import { act, render, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ChannelAvatar } from "./ChannelAvatar";

const source = vi.hoisted(() => ({
  getCachedAvatar: vi.fn(async (_id: string): Promise<string | null> => null),
  fetchAndCacheAvatar: vi.fn(async (id: string): Promise<string | null> => (id === "UC1" ? "data:image/png;base64,AAAA" : null)),
  fetchAndCacheMissingAvatar: vi.fn(async (id: string): Promise<string | null> => (id === "UC1" ? "data:image/png;base64,AAAA" : null)),
}));
vi.mock("../../data/avatars", () => source);

describe("ChannelAvatar without a cached picture", () => {
  it("fetches the pictures of the avatars still shown once the page is idle, and shows what came back", async () => {
    const { container } = render(
      <>
        <ChannelAvatar name="One" channelId="UC1" />
        <ChannelAvatar name="Two" channelId="UC2" />
      </>,
    );
    const gone = render(<ChannelAvatar name="Three" channelId="UC3" />);
    await act(async () => {});
    expect(source.getCachedAvatar).toHaveBeenCalledTimes(3);
    expect(source.fetchAndCacheAvatar).not.toHaveBeenCalled();
    gone.unmount();

    await waitFor(() => expect(container.querySelector("img")?.getAttribute("src")).toBe("data:image/png;base64,AAAA"));
    expect(source.fetchAndCacheAvatar.mock.calls.map(([id]) => id)).toEqual(["UC1", "UC2"]);
    expect(container.querySelectorAll("img")).toHaveLength(1);
  });
});

describe("ChannelAvatar whose caller has looked the cache up", () => {
  it.each([
    ["no picture anywhere: fetched once the page is idle", undefined, undefined, "data:image/png;base64,AAAA", 1],
    ["the channel's own picture: shown without a lookup or a fetch", "https://img.example/UC1.jpg", undefined, "https://img.example/UC1.jpg", 0],
    ["a cached picture handed over: shown as it is", undefined, "data:image/png;base64,BBBB", "data:image/png;base64,BBBB", 0],
  ])("%s", async (_, src, preloaded, shown, fetches) => {
    source.getCachedAvatar.mockClear();
    source.fetchAndCacheAvatar.mockClear();
    source.fetchAndCacheMissingAvatar.mockClear();
    const { container } = render(<ChannelAvatar name="One" channelId="UC1" src={src} preloadedAvatar={preloaded} cacheChecked />);
    await waitFor(() => expect(container.querySelector("img")?.getAttribute("src")).toBe(shown));
    expect(source.getCachedAvatar).not.toHaveBeenCalled();
    // the caller's map follows the cache: the fetch does not look it up again
    expect(source.fetchAndCacheMissingAvatar).toHaveBeenCalledTimes(fetches);
    expect(source.fetchAndCacheAvatar).not.toHaveBeenCalled();
  });
});

describe("ChannelAvatar handed its cached picture after mounting", () => {
  it.each([
    ["while its fetch waits for the idle page: shown, and the fetch is dropped", false, 0],
    ["after its fetch found nothing: shown instead of the initial", true, 1],
  ])("%s", async (_, fetchFirst, fetches) => {
    source.getCachedAvatar.mockClear();
    source.fetchAndCacheMissingAvatar.mockClear();
    const { container, rerender } = render(<ChannelAvatar name="Two" channelId="UC2" cacheChecked />);
    if (fetchFirst) await waitFor(() => expect(source.fetchAndCacheMissingAvatar).toHaveBeenCalledTimes(1));
    rerender(<ChannelAvatar name="Two" channelId="UC2" preloadedAvatar="data:image/png;base64,CCCC" cacheChecked />);
    expect(container.querySelector("img")?.getAttribute("src")).toBe("data:image/png;base64,CCCC");
    // past the idle moment the dropped fetch was waiting for
    await act(() => new Promise((resolve) => setTimeout(resolve, 300)));
    expect(container.querySelector("img")?.getAttribute("src")).toBe("data:image/png;base64,CCCC");
    expect(source.fetchAndCacheMissingAvatar).toHaveBeenCalledTimes(fetches);
  });
});
