import { useState } from "react";
import {
  getChannelById,
  getChannelByHandle,
  getChannelInfoYtdlp,
  getSavedChannels,
  getScrapedVideoIdsByChannel,
  getTopShortsByViews,
  useAddChannelToCategory,
  useArchiveCategory,
  useArchiveChannel,
  useArchivedCategories,
  useArchivedChannels,
  useCreateCategory,
  useDeleteCategory,
  useDeleteChannel,
  useRenameCategory,
  useSaveChannel,
  useUnarchiveCategory,
  useUnarchiveChannel,
  useUpdateCategoryColor,
  type CategorySummary,
  type ChannelRow,
} from "../data";
import { errorText } from "../platform";
import { useScrapeProgress } from "../shell/progress/ScrapeProgressProvider";
import { useToast } from "../shell/toast/ToastProvider";
import { addChannel } from "./addChannel";
import { channelExport, saveChannelExport } from "./exportChannel";
import { refreshToast } from "./lookupNotice";
import type { ResearchData } from "./useResearchData";
import type { ResearchView } from "./useResearchView";

const MAX_TOP_SHORTS = 1000;

/** What a confirmation dialog asks about. */
export type ConfirmState =
  | { kind: "removeChannel"; channel: ChannelRow }
  | { kind: "deleteCategory"; category: CategorySummary }
  | { kind: "deletePermanently"; channel?: ChannelRow; category?: CategorySummary };

interface ActionsContext {
  data: ResearchData;
  view: ResearchView;
  /** the first category holding a channel */
  firstCategory: (channelId: string) => CategorySummary | null;
}

/** What the page does to the catalogue and its channels, each with the toast that says how it went. */
export function useResearchActions({ data, view, firstCategory }: ActionsContext) {
  const { categories, channelsByCategory } = data;
  const { showToast } = useToast();
  const { progress, startBackgroundScrape } = useScrapeProgress();
  const [refreshing, setRefreshing] = useState(false);

  const saveChannel = useSaveChannel();
  const createCategory = useCreateCategory();
  const addToCategory = useAddChannelToCategory();
  const renameCategory = useRenameCategory();
  const updateColor = useUpdateCategoryColor();
  const archiveChannel = useArchiveChannel();
  const unarchiveChannel = useUnarchiveChannel();
  const archiveCategory = useArchiveCategory();
  const unarchiveCategory = useUnarchiveCategory();
  const deleteChannel = useDeleteChannel();
  const deleteCategory = useDeleteCategory();
  const archivedChannels = useArchivedChannels();
  const archivedCategories = useArchivedCategories();

  const onAddChannel = async (input: string, categoryId: number | null, newName: string | null) => {
    const outcome = await addChannel(
      {
        getChannelInfoYtdlp,
        findStoredChannel: async (id, handle) => (await getChannelById(id)) ?? (handle ? await getChannelByHandle(handle) : null),
        saveChannel: (channel) => saveChannel.mutateAsync(channel),
        createCategory: (category) => createCategory.mutateAsync(category),
        addChannelToCategory: (channelId, id) => addToCategory.mutateAsync({ channelId, categoryId: id }),
      },
      input,
      categoryId,
      newName,
      categories,
    );
    showToast(outcome.text, outcome.type);
    if (outcome.saved) data.reload();
  };

  const scrapeTop = async (channelId: string, n: number) => {
    const { openCategoryId } = view;
    const inCategory = openCategoryId !== null ? (channelsByCategory[openCategoryId] ?? []).find((c) => c.id === channelId) : undefined;
    const channel = inCategory ?? (await getSavedChannels().catch(() => [] as ChannelRow[])).find((c) => c.id === channelId);
    if (!channel) {
      showToast("Channel not found", "error");
      return;
    }
    if (progress) {
      showToast("A scrape is already in progress", "info");
      return;
    }
    try {
      const scraped = await getScrapedVideoIdsByChannel(channel.id);
      const count = Math.min(n + scraped.size, MAX_TOP_SHORTS);
      showToast(`Fetching top ${n} unscraped videos from ${channel.name}...`, "info");
      const shorts = await getTopShortsByViews(channel.id, count);
      const ids = shorts.map((s) => s.id).filter((id) => !scraped.has(id)).slice(0, n);
      if (ids.length === 0) {
        showToast(`All top videos from ${channel.name} have already been scraped`, "info");
        return;
      }
      startBackgroundScrape({ channelId: channel.id, channelName: channel.name, videoIds: ids });
    } catch (err) {
      console.error("[Research] Scrape Top failed:", err);
      showToast(`Failed to fetch videos from ${channel.name}`, "error");
    }
  };

  const exportChannel = async (channel: ChannelRow) => {
    try {
      if (await saveChannelExport(channelExport(channel, firstCategory(channel.id)?.name ?? null))) {
        showToast("Channel exported as JSON", "success");
      }
    } catch (err) {
      console.error("[Research] Export failed:", err);
      showToast(`Failed to export channel: ${errorText(err)}`, "error");
    }
  };

  const refreshStats = async () => {
    if (refreshing) return;
    setRefreshing(true);
    try {
      showToast("Refreshing channel stats...", "info");
      const { text, type } = refreshToast(await data.refreshStats());
      showToast(text, type);
    } catch {
      showToast("Failed to refresh stats", "error");
    } finally {
      setRefreshing(false);
    }
  };

  const toggleArchive = () => {
    if (view.archiveOpen) {
      data.reload();
    } else {
      void archivedChannels.refetch();
      void archivedCategories.refetch();
    }
    view.setArchiveOpen(!view.archiveOpen);
  };

  const archive = (channel: ChannelRow) =>
    archiveChannel.mutate(channel.id, {
      onSuccess: () => {
        showToast(`Archived ${channel.name || "channel"}`, "success");
        data.reload();
      },
      onError: () => showToast(`Failed to archive ${channel.name || "channel"}`, "error"),
    });

  const archiveWithChannels = (category: CategorySummary) =>
    archiveCategory.mutate(category.id, {
      onSuccess: () => {
        showToast(`Archived "${category.name}" and its channels`, "success");
        data.reload();
      },
      onError: () => showToast(`Failed to archive "${category.name}"`, "error"),
    });

  const restoreChannel = (channel: ChannelRow) =>
    unarchiveChannel.mutate(channel.id, {
      onSuccess: () => {
        showToast(`Restored ${channel.name || "channel"}`, "success");
        void archivedChannels.refetch();
      },
      onError: () => showToast(`Failed to restore ${channel.name || "channel"}`, "error"),
    });

  const restoreCategory = (category: CategorySummary) =>
    unarchiveCategory.mutate(category.id, {
      onSuccess: () => {
        showToast(`Restored category "${category.name ?? ""}"`, "success");
        void archivedCategories.refetch();
      },
      onError: () => showToast(`Failed to restore category "${category.name ?? ""}"`, "error"),
    });

  const rename = (target: CategorySummary, name: string) =>
    renameCategory.mutate(
      { id: target.id, name },
      {
        onSuccess: () => showToast("Category renamed", "success"),
        onError: () => showToast("Failed to rename category", "error"),
      },
    );

  const recolour = (target: CategorySummary, color: string) =>
    updateColor.mutate(
      { id: target.id, color },
      {
        onSuccess: () => showToast("Category colour updated", "success"),
        onError: () => showToast("Failed to update category colour", "error"),
      },
    );

  /** Does what a confirmation dialog asked, once confirmed. */
  const runConfirmed = async (confirm: ConfirmState) => {
    if (confirm.kind === "removeChannel") {
      const name = confirm.channel.name || "Channel";
      try {
        await deleteChannel.mutateAsync(confirm.channel.id);
        showToast(`Deleted ${name}`, "success");
      } catch {
        showToast(`Failed to delete ${name}`, "error");
      }
      data.reload();
    } else if (confirm.kind === "deleteCategory") {
      try {
        await deleteCategory.mutateAsync(confirm.category.id);
      } catch {
        showToast(`Failed to delete "${confirm.category.name}"`, "error");
      }
      if (view.openCategoryId === confirm.category.id) view.openCategory(null);
      data.reload();
    } else if (confirm.channel) {
      try {
        await deleteChannel.mutateAsync(confirm.channel.id);
        showToast("Channel permanently deleted", "success");
      } catch {
        showToast(`Failed to delete ${confirm.channel.name || "Channel"}`, "error");
      }
      void archivedChannels.refetch();
    } else if (confirm.category) {
      try {
        await deleteCategory.mutateAsync(confirm.category.id);
        showToast("Category permanently deleted", "success");
      } catch {
        showToast(`Failed to delete "${confirm.category.name}"`, "error");
      }
      void archivedCategories.refetch();
    }
  };

  return {
    archivedChannels,
    archivedCategories,
    refreshing,
    onAddChannel,
    scrapeTop,
    exportChannel,
    refreshStats,
    toggleArchive,
    archive,
    archiveWithChannels,
    restoreChannel,
    restoreCategory,
    rename,
    recolour,
    runConfirmed,
  };
}

export type ResearchActions = ReturnType<typeof useResearchActions>;
