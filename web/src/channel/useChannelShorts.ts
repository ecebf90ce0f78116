import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { getChannelShorts, type ChannelShort } from "../data";
import { PAGE_SIZE, type SortOrder } from "./channelMath";

/**
 * A channel's Shorts, 40 at a time. Only the newest first-page answer is applied, and a next page
 * is never asked for while one is loading. "popular" is always one request.
 */
export function useChannelShorts(channelId: string | undefined, token: string, sort: SortOrder, ready: boolean) {
  const [shorts, setShorts] = useState<ChannelShort[]>([]);
  const [hasMore, setHasMore] = useState(sort !== "popular");
  const [loading, setLoading] = useState(true);
  const [loadingMore, setLoadingMore] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const generation = useRef(0);
  const busy = useRef({ loading: true, loadingMore: false, refreshing: false });
  // The list and the flag as last set, ahead of the render: the next page's offset is read from
  // here, so a request made before the appended page is drawn cannot ask for the same page twice.
  const current = useRef({ shorts, hasMore });

  const setList = useCallback((list: ChannelShort[], more: boolean) => {
    current.current = { shorts: list, hasMore: more };
    setShorts(list);
    setHasMore(more);
  }, []);

  const applyFirstPage = useCallback(
    (list: ChannelShort[]) => setList(list, sort !== "popular" && list.length >= PAGE_SIZE),
    [sort, setList],
  );

  // The first page is asked for in the render that asks for it, not once that render is committed
  // (after the previous page's teardown): the listing is the page's slowest call. The effect below
  // takes the call made for its own channel, token and order, or makes one.
  const early = useRef<{ key: string; answer: Promise<ChannelShort[]> } | null>(null);
  const earlyFor = useRef<string | null>(null);
  const key = `${channelId}\n${token}\n${sort}`;
  if (ready && channelId && earlyFor.current !== key) {
    earlyFor.current = key;
    const answer = getChannelShorts(channelId, token, PAGE_SIZE, 0, sort);
    // an answer no effect takes (the page left at once) is dropped quietly
    answer.catch(() => {});
    early.current = { key, answer };
  }

  // before the page is painted, so the listing is not held up by the paint
  useLayoutEffect(() => {
    if (!ready || !channelId) return;
    const gen = ++generation.current;
    setList([], sort !== "popular");
    setLoading(true);
    busy.current.loading = true;
    setError(null);
    const taken = early.current?.key === `${channelId}\n${token}\n${sort}` ? early.current.answer : null;
    early.current = null;
    (taken ?? getChannelShorts(channelId, token, PAGE_SIZE, 0, sort))
      .then((list) => gen === generation.current && applyFirstPage(list))
      .catch((err) => {
        if (gen !== generation.current) return;
        console.error("Error fetching videos:", err);
        setError(err);
      })
      .finally(() => {
        if (gen !== generation.current) return;
        setLoading(false);
        busy.current.loading = false;
      });
  }, [channelId, token, sort, ready, applyFirstPage, setList]);

  const loadMore = useCallback(() => {
    if (!channelId || busy.current.loading || busy.current.loadingMore || !current.current.hasMore || sort === "popular") return;
    const gen = generation.current;
    busy.current.loadingMore = true;
    setLoadingMore(true);
    getChannelShorts(channelId, token, PAGE_SIZE, current.current.shorts.length, sort)
      .then((list) => {
        if (gen !== generation.current) return;
        if (list.length === 0) setList(current.current.shorts, false);
        else setList([...current.current.shorts, ...list], list.length >= PAGE_SIZE);
      })
      .catch((err) => console.error("Error loading more videos:", err))
      .finally(() => {
        busy.current.loadingMore = false;
        setLoadingMore(false);
      });
  }, [channelId, token, sort, setList]);

  const refresh = useCallback(() => {
    if (!channelId || busy.current.refreshing) return;
    const gen = generation.current;
    busy.current.refreshing = true;
    setRefreshing(true);
    getChannelShorts(channelId, token, PAGE_SIZE, 0, sort)
      .then((list) => gen === generation.current && applyFirstPage(list))
      .catch((err) => console.error("Error refreshing videos:", err))
      .finally(() => {
        busy.current.refreshing = false;
        setRefreshing(false);
      });
  }, [channelId, token, sort, applyFirstPage]);

  return { shorts, hasMore, loading, loadingMore, refreshing, error, loadMore, refresh };
}

export type ChannelShortsList = ReturnType<typeof useChannelShorts>;
