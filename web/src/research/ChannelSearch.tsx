import { useQuery } from "@tanstack/react-query";
import { Search } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import { searchChannels } from "../data";
import { ChannelAvatar } from "../shell/widgets/ChannelAvatar";
import { formatCount } from "../shell/widgets/utils";
import { cacheSearchResultAvatars } from "../data/avatars";
import { errorText } from "../platform";

export const SEARCH_DEBOUNCE_MS = 500;

export function ChannelSearch({ token }: { token: string }) {
  const navigate = useNavigate();
  const [text, setText] = useState("");
  const [term, setTerm] = useState("");
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);

  const search = useQuery({
    queryKey: ["channelSearch", term],
    queryFn: () => searchChannels(term, token),
    enabled: term.length >= 2 && !!token,
    staleTime: 5 * 60 * 1000,
    gcTime: 10 * 60 * 1000,
    refetchOnWindowFocus: false,
    refetchOnMount: false,
    refetchOnReconnect: false,
    retry: false,  // a failure shows at once; the next keystroke is the retry
  });
  const results = search.data;

  const { isError, refetch } = search;
  useEffect(() => {
    const timer = setTimeout(() => {
      if (text === term && isError) void refetch();  // typed back to the text that failed
      else setTerm(text);
    }, SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
    // Only a keystroke starts the wait.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [text]);

  useEffect(() => {
    if (!results?.length) return;
    for (const r of results) if (r.thumbnail) new Image().src = r.thumbnail;
    cacheSearchResultAvatars(results).catch((err) => console.error("[useSearch] Failed to cache search result avatars:", err));
  }, [results]);

  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, []);

  const choose = (id: string) => {
    setText("");
    setTerm("");
    setOpen(false);
    navigate(`/channel/${id}`);
  };

  // A failed search shows its error in place of the rows. A failure holds no data, so a later search
  // of the same text asks again instead of answering from it.
  const failed = search.isError && !search.isFetching;

  const showList = open && text.length >= 2 && (!!results || failed);
  return (
    <div className="channel-search" ref={box}>
      <Search size={16} className="channel-search__icon" aria-hidden="true" />
      <input
        className="input"
        placeholder="Search YouTube channels..."
        aria-label="Search YouTube channels"
        value={text}
        disabled={!token}
        onFocus={() => setOpen(true)}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && results?.length) choose(results[0].id);
        }}
      />
      {search.isFetching && <span className="qv-spinner channel-search__spinner" aria-hidden="true" />}
      {showList && (
        <div className="channel-search__results" role="listbox">
          {failed ? (
            <p className="qr-empty-line channel-search__error" role="alert">
              {errorText(search.error, "Search failed")}
            </p>
          ) : !results || results.length === 0 ? (
            <p className="qr-muted qr-empty-line">No channels found</p>
          ) : (
            results.map((r) => (
              <button key={r.id} type="button" role="option" aria-selected={false} className="channel-search__row" onClick={() => choose(r.id)}>
                <ChannelAvatar size="sm" name={r.title} src={r.thumbnail} eager />
                <span className="channel-search__text">
                  <span className="channel-search__title">{r.title}</span>
                  <span className="qr-muted qr-small">
                    {formatCount(r.subscriber_count)} subscribers · {formatCount(r.video_count)} videos · {formatCount(r.view_count)} views
                  </span>
                </span>
              </button>
            ))
          )}
        </div>
      )}
    </div>
  );
}
