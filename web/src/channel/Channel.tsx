import { useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { ArrowLeft, Check, ChevronDown, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { useNavigate, useParams } from "react-router-dom";
import {
  channelCategoriesQuery,
  getChannelDetails,
  getViewStatsAllTime,
  useAddChannelToCategory,
  useCategories,
  useChannelCategories,
  useCreateCategory,
  useDeleteChannel,
  useRemoveChannelFromCategory,
  useSaveChannel,
  useSavedChannels,
  useScrapedVideoIds,
  scrapedVideoIdsQuery,
  type ChannelDetails,
  type ChannelInput,
  type ViewStatsEntry,
} from "../data";
import { opener, youtubeWebBase, errorText } from "../platform";
import { useAuth } from "../shell/auth/AuthProvider";
import { useScrapeProgress } from "../shell/progress/ScrapeProgressProvider";
import { PageTransition } from "../shell/PageTransition";
import { ChannelSkeleton } from "../shell/Skeletons";
import { useToast } from "../shell/toast/ToastProvider";
import { ChannelAvatar } from "../shell/widgets/ChannelAvatar";
import { ConfirmModal } from "../shell/widgets/ConfirmModal";
import { ContextMenu, type ContextMenuItem } from "../shell/widgets/ContextMenu";
import { CONTEXT_MENU_OPENING, announceContextMenu } from "../shell/widgets/contextMenuBus";
import { categoryColor } from "../shell/widgets/categoryColors";
import { formatCount } from "../shell/widgets/utils";
import { fetchAndCacheAvatar } from "../data/avatars";
import { AssignCategoryDialog, SaveChannelDialog } from "./ChannelDialogs";
import { averageViewsPerVideo, PAGE_SIZE, quickSelect, unscrapedCount, type SortOrder } from "./channelMath";
import { ShortCard } from "./ShortCard";
import { useChannelShorts, type ChannelShortsList } from "./useChannelShorts";
import { ViewsHistoryButton } from "./ViewsHistoryPanel";
import "../shell/widgets/common.css";
import "./channel.css";

const MENU_ID = "channel-page-context-menu";
const QUICK_SELECT = [10, 25, 50, 100];
const MAX_OPEN_ON_YOUTUBE = 15;
const SORTS: { id: SortOrder; label: string }[] = [
  { id: "latest", label: "Latest" },
  { id: "popular", label: "Most Popular" },
  { id: "oldest", label: "Oldest" },
];

const shortUrl = (id: string) => `${youtubeWebBase()}/shorts/${encodeURIComponent(id)}`;

function channelRecord(details: ChannelDetails): ChannelInput {
  return {
    id: details.id,
    name: details.title,
    profile_picture: details.thumbnail,
    subscriber_count: details.subscriber_count,
    total_views: details.view_count,
    video_count: details.video_count,
    custom_url: details.custom_url,
  };
}

const detailsQuery = (id: string, token: string) => ({
  queryKey: ["channelDetails", id, token],
  queryFn: () => getChannelDetails(id, token),
  retry: 1,
  staleTime: 5 * 60 * 1000,
});

/**
 * Starts the page's cached reads in the render that opens it, not once it is committed and painted
 * (after the previous page's teardown): a query with no entry yet is fetched; the hooks below then
 * share that fetch. The saved channels are asked for again on every mount, so they are left to their hook.
 */
function startReads(client: QueryClient, id: string, token: string) {
  const reads: { queryKey: readonly unknown[]; queryFn: () => Promise<unknown> }[] = [scrapedVideoIdsQuery(id), channelCategoriesQuery(id)];
  if (token) reads.push(detailsQuery(id, token));
  for (const read of reads) if (!client.getQueryState(read.queryKey)) void client.prefetchQuery(read);
}

export default function Channel() {
  const { id } = useParams<{ id: string }>();
  const navigate = useNavigate();
  const { session, isLoading: authLoading } = useAuth();
  const token = session?.access_token ?? "";
  const client = useQueryClient();
  if (id) startReads(client, id, token);

  const details = useQuery({ ...detailsQuery(id ?? "", token), enabled: !!token && !!id });
  // The Shorts are asked for beside the details, not after them: the listing is the slower call.
  const [sort, setSort] = useState<SortOrder>("latest");
  const list = useChannelShorts(id, token, sort, !!token && !!id);
  // The page's own reads start beside the details too, rather than once the details have come.
  const local = useChannelLocalData(id);

  if (!id) return <p className="channel-message">Channel not found</p>;
  if (authLoading || details.isLoading || (token && details.fetchStatus === "idle" && !details.data && !details.error)) {
    return <ChannelSkeleton />;
  }
  if (!token) {
    return (
      <div className="channel-message">
        <p>Not authenticated. Please log in to view channel details.</p>
        <button type="button" className="btn btn--primary" onClick={() => navigate("/")}>
          Go to Login
        </button>
      </div>
    );
  }
  if (details.error || !details.data) {
    return (
      <div className="channel-message">
        <p>{errorText(details.error, "Failed to load channel")}</p>
        <div className="channel-message__actions">
          <button type="button" className="btn btn--ghost" onClick={() => navigate("/research")}>
            Back to Research
          </button>
          <button type="button" className="btn btn--primary" onClick={() => void details.refetch()}>
            Retry
          </button>
        </div>
      </div>
    );
  }
  return <ChannelView channelId={id} details={details.data} token={token} list={list} sort={sort} setSort={setSort} local={local} />;
}

/** What the store holds about the channel: its scraped videos, its categories, the saved channels and every category. */
function useChannelLocalData(channelId: string | undefined) {
  return {
    scrapedQuery: useScrapedVideoIds(channelId),
    saved: useSavedChannels(),
    channelCategories: useChannelCategories(channelId),
    categories: useCategories(),
  };
}

type MenuState = { x: number; y: number; videoId: string };

function ChannelView({
  channelId,
  details,
  token,
  list,
  sort,
  setSort,
  local,
}: {
  channelId: string;
  details: ChannelDetails;
  token: string;
  list: ChannelShortsList;
  sort: SortOrder;
  setSort: (sort: SortOrder) => void;
  local: ReturnType<typeof useChannelLocalData>;
}) {
  const navigate = useNavigate();
  const { showToast } = useToast();
  const { progress, failures, startBackgroundScrape } = useScrapeProgress();

  const [selection, setSelection] = useState<Set<string>>(new Set());
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [quickOpen, setQuickOpen] = useState(false);
  const [categoriesOpen, setCategoriesOpen] = useState(false);
  const [saveOpen, setSaveOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  const [assignOpen, setAssignOpen] = useState(false);
  const [removeOpen, setRemoveOpen] = useState(false);
  const [removing, setRemoving] = useState(false);
  const [history, setHistory] = useState<ViewStatsEntry[]>([]);
  const [historyLoading, setHistoryLoading] = useState(false);

  const { scrapedQuery, saved, channelCategories, categories } = local;
  const scraped = useMemo(() => scrapedQuery.data ?? new Set<string>(), [scrapedQuery.data]);
  const isSaved = !!saved.data?.some((c) => c.id === channelId);
  const allCategories = categories.data ?? [];
  const inCategories = channelCategories.data ?? [];

  const saveChannel = useSaveChannel();
  const createCategory = useCreateCategory();
  const addToCategory = useAddChannelToCategory();
  const removeFromCategory = useRemoveChannelFromCategory();
  const deleteChannel = useDeleteChannel();

  const handle = details.custom_url ? details.custom_url.replace("@", "") : "";
  useEffect(() => {
    if (!handle || !token) return;
    let cancelled = false;
    setHistoryLoading(true);
    getViewStatsAllTime(handle, token)
      .then((entries) => !cancelled && setHistory(entries))
      .catch((err) => {
        console.error("[ViewStats] Failed to fetch:", err);
        if (!cancelled) setHistory([]);
      })
      .finally(() => !cancelled && setHistoryLoading(false));
    return () => {
      cancelled = true;
    };
  }, [handle, token]);

  useEffect(() => {
    const onOpening = (e: Event) => {
      if ((e as CustomEvent<{ menuId?: string }>).detail?.menuId !== MENU_ID) setMenu(null);
    };
    window.addEventListener(CONTEXT_MENU_OPENING, onOpening);
    return () => window.removeEventListener(CONTEXT_MENU_OPENING, onOpening);
  }, []);

  // Endless scrolling: the element after the grid asks for the next page when it comes into view.
  const sentinel = useRef<HTMLDivElement>(null);
  const { loadMore } = list;
  const hasShorts = list.shorts.length > 0;
  useEffect(() => {
    const el = sentinel.current;
    if (!el || sort === "popular") return;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && loadMore(), {
      threshold: 0.1,
      rootMargin: "100px",
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [loadMore, sort, hasShorts]);

  const average = averageViewsPerVideo(details.view_count, details.video_count);
  const scraping = !!progress;

  const openShort = useCallback((videoId: string) => {
    opener.openUrl(shortUrl(videoId)).catch((err) => console.error(`Failed to open video ${videoId}:`, err));
  }, []);

  const onCardClick = useCallback(
    (e: MouseEvent, videoId: string) => {
      if (e.ctrlKey || e.metaKey) {
        setSelection((current) => {
          const next = new Set(current);
          if (next.has(videoId)) next.delete(videoId);
          else next.add(videoId);
          return next;
        });
      } else {
        openShort(videoId);
      }
    },
    [openShort],
  );

  const onCardMenu = useCallback((e: MouseEvent, videoId: string) => {
    e.preventDefault();
    announceContextMenu(MENU_ID);
    setMenu({ x: e.clientX, y: e.clientY, videoId });
  }, []);

  const scrapeIds = (ids: string[]) => {
    const remaining = ids.filter((v) => !scraped.has(v));
    if (remaining.length === 0) {
      showToast("All selected videos have already been scraped", "info");
      return;
    }
    startBackgroundScrape({ channelId, channelName: details.title || "Unknown", videoIds: remaining });
    setSelection(new Set());
  };

  const scrapeSelected = () => {
    if (selection.size === 0) return;
    if (inCategories.length > 0) scrapeIds([...selection]);
    else setAssignOpen(true);
  };

  const scrapeOne = (videoId: string) => {
    if (inCategories.length > 0) scrapeIds([videoId]);
    else {
      setSelection(new Set([videoId]));
      setAssignOpen(true);
    }
  };

  const cacheAvatarLater = () => void fetchAndCacheAvatar(details.id).catch(() => null);

  const confirmAssign = async (categoryId: number | null, newName: string | null) => {
    setAssignOpen(false);
    const ids = [...selection];
    try {
      const target = newName ? (await createCategory.mutateAsync(newName)).id : categoryId;
      if (target === null) return;
      if (!isSaved) {
        await saveChannel.mutateAsync(channelRecord(details));
        cacheAvatarLater();
      }
      await addToCategory.mutateAsync({ channelId, categoryId: target });
      await channelCategories.refetch();
      scrapeIds(ids);
    } catch (err) {
      console.error("Failed to assign category:", err);
      showToast("Failed to assign category", "error");
    }
  };

  const saveWithCategories = async (chosen: number[], newName: string | null) => {
    setSaveOpen(false);
    setSaving(true);
    try {
      const targets = [...chosen];
      if (newName) targets.push((await createCategory.mutateAsync(newName)).id);
      await saveChannel.mutateAsync(channelRecord(details));
      for (const categoryId of targets) await addToCategory.mutateAsync({ channelId, categoryId });
      cacheAvatarLater();
    } catch (err) {
      console.error("Failed to save channel:", err);
      showToast("Failed to save channel", "error");
    } finally {
      setSaving(false);
    }
  };

  const toggleCategory = (categoryId: number) => {
    const action = inCategories.includes(categoryId) ? removeFromCategory : addToCategory;
    action.mutate({ channelId, categoryId }, { onError: () => showToast("Failed to update categories", "error") });
  };

  const removeChannel = async () => {
    setRemoving(true);
    try {
      await deleteChannel.mutateAsync(channelId);
      setRemoveOpen(false);
      navigate(-1);
    } catch (err) {
      console.error("Failed to remove channel:", err);
      showToast("Failed to remove channel", "error");
      setRemoveOpen(false);
    } finally {
      setRemoving(false);
    }
  };

  const menuItems = (state: MenuState): ContextMenuItem[] => {
    const inSelection = selection.size > 0 && selection.has(state.videoId);
    const items: ContextMenuItem[] = [
      {
        label: inSelection ? `Scrape ${selection.size} Scripts` : "Scrape Script",
        disabled: scraping,
        onClick: () => (inSelection ? scrapeSelected() : scrapeOne(state.videoId)),
      },
    ];
    if (selection.size <= MAX_OPEN_ON_YOUTUBE) {
      items.push({
        label: "Open on YouTube",
        onClick: () => {
          const ids = inSelection ? [...selection] : [state.videoId];
          void (async () => {
            for (const v of ids) {
              try {
                await opener.openUrl(shortUrl(v));
              } catch (err) {
                console.error(`Failed to open video ${v}:`, err);
              }
            }
          })();
        },
      });
    }
    items.push(
      selection.has(state.videoId)
        ? { label: "Deselect All", divider: true, onClick: () => setSelection(new Set()) }
        : {
            label: "Select",
            divider: true,
            onClick: () => setSelection((current) => new Set(current).add(state.videoId)),
          },
    );
    return items;
  };

  // A click on the page outside the Shorts, dialogs, header and toolbar clears the selection.
  const onPageClick = (e: MouseEvent) => {
    if (selection.size === 0) return;
    const target = e.target as Element;
    if (target.closest(".short-card, .modal-backdrop, .channel-header, .channel-toolbar, .context-menu")) return;
    setSelection(new Set());
  };

  const unscraped = unscrapedCount(list.shorts, scraped);
  const scrapeLabel = progress ? `Scraping ${progress.current}/${progress.total}...` : `Scrape ${selection.size} Scripts`;

  return (
    <PageTransition className="channel-page">
      <div className="channel-page__inner" onClick={onPageClick}>
        <header className="channel-header research-card">
          <button type="button" className="qr-icon-button" title="Back to Research" aria-label="Back to Research" onClick={() => navigate("/research")}>
            <ArrowLeft size={18} />
          </button>
          <ChannelAvatar size="xl" name={details.title} channelId={details.id} src={details.thumbnail} eager />
          <div className="channel-header__main">
            <h1>{details.title}</h1>
            <div className="channel-header__stats qr-muted">
              {details.custom_url && <span>@{details.custom_url.replace("@", "")}</span>}
              <span>{formatCount(details.subscriber_count)} subscribers</span>
              <span>{formatCount(details.video_count)} videos</span>
              <span>{formatCount(details.view_count)} total views</span>
              <ViewsHistoryButton entries={history} loading={historyLoading} />
            </div>
            {details.description && <p className="channel-header__description">{details.description}</p>}
          </div>
          <div className="channel-header__actions">
            {isSaved ? (
              <>
                <div className="qr-dropdown">
                  <button type="button" className="btn btn--outline btn--small" onClick={() => allCategories.length > 0 && setCategoriesOpen((o) => !o)}>
                    Categories <ChevronDown size={14} />
                  </button>
                  {categoriesOpen && allCategories.length > 0 && (
                    <div className="qr-dropdown__menu" onMouseLeave={() => setCategoriesOpen(false)}>
                      {allCategories.map((c, i) => (
                        <button key={c.id} type="button" className="qr-dropdown__item" onClick={() => toggleCategory(c.id)}>
                          <span className="qr-dot" style={{ background: categoryColor(c.color, i) }} />
                          <span className="qr-dropdown__label">{c.name}</span>
                          {inCategories.includes(c.id) && <Check size={14} aria-label="In this category" />}
                        </button>
                      ))}
                    </div>
                  )}
                </div>
                <button type="button" className="btn btn--ghost btn--small" onClick={() => setRemoveOpen(true)}>
                  Remove
                </button>
              </>
            ) : (
              <button type="button" className="btn btn--primary btn--small" disabled={saving} onClick={() => setSaveOpen(true)}>
                {saving ? "Saving..." : "Save Channel"}
              </button>
            )}
          </div>
        </header>

        <div className="channel-toolbar">
          <span className="qr-muted qr-small">Filter by:</span>
          <div className="qr-segmented qr-segmented--small" role="group" aria-label="Sort">
            {SORTS.map((s) => (
              <button key={s.id} type="button" aria-pressed={sort === s.id} className={sort === s.id ? "active" : ""} onClick={() => setSort(s.id)}>
                {s.label}
              </button>
            ))}
          </div>
          <button type="button" className="qr-icon-button" title="Refresh videos" aria-label="Refresh videos" onClick={list.refresh}>
            <RefreshCw size={16} className={list.refreshing ? "qr-spin" : undefined} />
          </button>
          {scraped.size > 0 && <span className="qr-badge-soft">{scraped.size} scraped</span>}
          <div className="channel-toolbar__right">
            <QuickSelect
              open={quickOpen}
              setOpen={setQuickOpen}
              unscraped={unscraped}
              onPick={(n) => setSelection(new Set(quickSelect(list.shorts, scraped, n)))}
            />
            <button type="button" className="btn btn--primary btn--small" disabled={selection.size === 0 || scraping} onClick={scrapeSelected}>
              {scrapeLabel}
            </button>
          </div>
        </div>
        <p className="qr-muted qr-small channel-hint">Ctrl+Click to select • Right-click for options</p>

        {list.loading && list.shorts.length === 0 ? (
          <div className="shorts-grid">
            {Array.from({ length: 12 }, (_, i) => (
              <div key={i} className="short-card skeleton skeleton--slide" />
            ))}
          </div>
        ) : list.error && list.shorts.length === 0 ? (
          <p className="qr-empty-line">Failed to load videos. Please try again.</p>
        ) : list.shorts.length === 0 ? (
          <div className="qr-empty-block">
            <p>No Shorts found for this channel</p>
            <p className="qr-muted qr-small">This channel may not have any Shorts uploaded yet.</p>
          </div>
        ) : (
          <div className="shorts-grid" data-testid="shorts-grid">
            {list.shorts.map((s) => (
              <ShortCard
                key={s.id}
                short={s}
                average={average}
                selected={selection.has(s.id)}
                scraped={scraped.has(s.id)}
                failure={failures.get(s.id)}
                onClick={onCardClick}
                onMenu={onCardMenu}
              />
            ))}
          </div>
        )}
        {list.shorts.length > 0 && <div ref={sentinel} className="shorts-sentinel" aria-hidden="true" />}
        {list.loadingMore && <p className="qr-muted qr-small qr-empty-line">Loading more videos...</p>}
        {!list.hasMore && list.shorts.length > PAGE_SIZE && <p className="qr-muted qr-small qr-empty-line">No more videos to load</p>}
      </div>

      {menu && <ContextMenu x={menu.x} y={menu.y} items={menuItems(menu)} onClose={() => setMenu(null)} />}
      {saveOpen && <SaveChannelDialog categories={allCategories} saving={saving} onSave={(c, n) => void saveWithCategories(c, n)} onClose={() => setSaveOpen(false)} />}
      {assignOpen && <AssignCategoryDialog categories={allCategories} onConfirm={(c, n) => void confirmAssign(c, n)} onClose={() => setAssignOpen(false)} />}
      <ConfirmModal
        isOpen={removeOpen}
        title="Remove Channel"
        message="Are you sure you want to remove this channel?"
        confirmText="Delete"
        isLoading={removing}
        onClose={() => !removing && setRemoveOpen(false)}
        onConfirm={() => void removeChannel()}
      />
    </PageTransition>
  );
}

function QuickSelect({
  open,
  setOpen,
  unscraped,
  onPick,
}: {
  open: boolean;
  setOpen: (open: boolean) => void;
  unscraped: number;
  onPick: (n: number) => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: globalThis.MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && setOpen(false);
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open, setOpen]);
  return (
    <div className="qr-dropdown" ref={box}>
      <button type="button" className="btn btn--outline btn--small" onClick={() => setOpen(!open)}>
        Quick Select <ChevronDown size={14} />
      </button>
      {open && (
        <div className="qr-dropdown__menu qr-dropdown__menu--right" role="menu">
          {QUICK_SELECT.map((n) => (
            <button
              key={n}
              type="button"
              role="menuitem"
              className="qr-dropdown__item"
              disabled={unscraped < n}
              onClick={() => {
                onPick(n);
                setOpen(false);
              }}
            >
              Top {n}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export { Channel };
