import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { archiveCategory, archiveChannel, unarchiveCategory, unarchiveChannel } from "./archive";
import {
  createCategory,
  deleteCategory,
  getArchivedCategories,
  getCategories,
  renameCategory,
  updateCategoryColor,
} from "./categories";
import { dispatchChannelDataChanged } from "./channelEvents";
import {
  addChannelToCategory,
  deleteChannel,
  getArchivedChannels,
  getChannelCategories,
  getChannelCategoryIds,
  getChannelsByCategory,
  getSavedChannels,
  removeChannelFromCategory,
  saveChannel,
} from "./channels";
import { cancelLoads, editList, restoreSnapshots, takeSnapshots } from "./optimistic";
import { ARCHIVE_KEYS, CATEGORY_KEYS, CHANNEL_KEYS, JOB_KEYS, VAULT_KEYS, invalidateKeys, queryKeys } from "./queryKeys";
import type { CategorySummary, ChannelInput, ChannelRow, ScriptJobRow, VaultEntryRow } from "./rows";
import { useManualQuery } from "./useManualQuery";

// Queries

export function useSavedChannels() {
  return useQuery({ queryKey: queryKeys.channels, queryFn: getSavedChannels, staleTime: 0, refetchOnMount: "always" });
}

export function useCategories() {
  return useQuery({ queryKey: queryKeys.categories, queryFn: getCategories });
}

/** The channels of one category, or every saved channel for null. */
export function useChannelsByCategory(categoryId: number | null) {
  return useQuery({
    queryKey: queryKeys.channelsByCategory(categoryId),
    queryFn: () => (categoryId === null ? getSavedChannels() : getChannelsByCategory(categoryId)),
  });
}

/** The query of the categories a channel is filed under, for the hook and for a page that starts it early. */
export const channelCategoriesQuery = (channelId: string) => ({
  queryKey: queryKeys.channelCategories(channelId),
  queryFn: () => getChannelCategories(channelId),
});

export function useChannelCategories(channelId: string | null | undefined) {
  return useQuery({ ...channelCategoriesQuery(channelId ?? ""), enabled: !!channelId });
}

export function useArchivedChannels() {
  return useManualQuery(queryKeys.archivedChannels, getArchivedChannels);
}

export function useArchivedCategories() {
  return useManualQuery(queryKeys.archivedCategories, getArchivedCategories);
}

// Changes

export function useSaveChannel() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (channel: ChannelInput) => saveChannel(channel),
    onSuccess: async (_result, channel) => {
      await invalidateKeys(client, CHANNEL_KEYS);
      dispatchChannelDataChanged({ action: "save", channel });
    },
  });
}

/** Deletes the channel only: a category it leaves empty stays, with its chats, rules and ideas. */
export function useDeleteChannel() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (channelId: string) => deleteChannel(channelId),
    onSuccess: async () => {
      await invalidateKeys(client, [...CHANNEL_KEYS, ...CATEGORY_KEYS]);
      dispatchChannelDataChanged();
    },
  });
}

export function useCreateCategory() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (input: string | { name: string; color?: string | null }) =>
      typeof input === "string" ? createCategory(input) : createCategory(input.name, input.color),
    onSuccess: () => invalidateKeys(client, [...CATEGORY_KEYS, queryKeys.channelsByCategoryAll]),
  });
}

export function useUpdateCategoryColor() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ id, color }: { id: number; color: string }) => updateCategoryColor(id, color),
    onSuccess: () => invalidateKeys(client, CATEGORY_KEYS),
  });
}

export function useRenameCategory() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ id, name }: { id: number; name: string }) => renameCategory(id, name),
    onSuccess: () => invalidateKeys(client, [...CATEGORY_KEYS, ...JOB_KEYS, queryKeys.categoriesWithUnrewrittenScripts]),
  });
}

/** `deleteCategory` itself decides which channels go: only those filed nowhere else. */
export function useDeleteCategory() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (categoryId: number) => deleteCategory(categoryId),
    onSuccess: () => invalidateKeys(client, [...CATEGORY_KEYS, ...CHANNEL_KEYS, ...JOB_KEYS]),
  });
}

export function useAddChannelToCategory() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ channelId, categoryId }: { channelId: string; categoryId: number }) =>
      addChannelToCategory(channelId, categoryId),
    onSuccess: async (_result, { categoryId }) => {
      await invalidateKeys(client, [queryKeys.channelsByCategoryAll, queryKeys.channelCategoriesAll]);
      dispatchChannelDataChanged({ action: "addToCategory", categoryId });
    },
  });
}

export function useRemoveChannelFromCategory() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ channelId, categoryId }: { channelId: string; categoryId: number }) =>
      removeChannelFromCategory(channelId, categoryId),
    onSuccess: async () => {
      await invalidateKeys(client, [...CHANNEL_KEYS, ...CATEGORY_KEYS]);
      dispatchChannelDataChanged();
    },
  });
}

const ARCHIVE_REFRESH = [...CHANNEL_KEYS, ...CATEGORY_KEYS, ...JOB_KEYS, ...VAULT_KEYS, ...ARCHIVE_KEYS];

export function useArchiveChannel() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (channelId: string) => archiveChannel(channelId),
    onMutate: async (channelId: string) => {
      await cancelLoads(client, [
        queryKeys.channels,
        queryKeys.scriptJobs,
        queryKeys.vaultEntries,
        queryKeys.categoriesWithScripts,
        queryKeys.categoriesWithVaultEntries,
        queryKeys.channelsByCategoryAll,
      ]);
      const categoryIds = await getChannelCategoryIds(channelId);
      const snapshots = takeSnapshots(client, [
        queryKeys.channels,
        queryKeys.scriptJobs,
        queryKeys.vaultEntries,
        queryKeys.categoriesWithScripts,
        queryKeys.categoriesWithVaultEntries,
      ]);
      const inCategories = (id: number | null) => id !== null && categoryIds.includes(id);
      editList<ChannelRow>(client, queryKeys.channels, (list) => list.filter((c) => c.id !== channelId));
      editList<ScriptJobRow>(client, queryKeys.scriptJobs, (list) => list.filter((j) => j.channel_id !== channelId));
      editList<VaultEntryRow>(client, queryKeys.vaultEntries, (list) => list.filter((v) => !inCategories(v.category_id)));
      for (const key of [queryKeys.categoriesWithScripts, queryKeys.categoriesWithVaultEntries]) {
        editList<CategorySummary>(client, key, (list) => list.filter((c) => !inCategories(c.id)));
      }
      for (const categoryId of categoryIds) {
        editList<ChannelRow>(client, queryKeys.channelsByCategory(categoryId), (list) =>
          list.filter((c) => c.id !== channelId),
        );
      }
      return { snapshots };
    },
    onError: (_err, _channelId, context) => restoreSnapshots(client, context?.snapshots),
    onSettled: () => invalidateKeys(client, ARCHIVE_REFRESH),
  });
}

export function useUnarchiveChannel() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (channelId: string) => unarchiveChannel(channelId),
    onSuccess: () => invalidateKeys(client, ARCHIVE_REFRESH),
  });
}

export function useArchiveCategory() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (categoryId: number) => archiveCategory(categoryId),
    onMutate: async (categoryId: number) => {
      await cancelLoads(client, [...CATEGORY_KEYS, ...CHANNEL_KEYS, ...JOB_KEYS, ...VAULT_KEYS]);
      const channelsKey = queryKeys.channelsByCategory(categoryId);
      const snapshots = takeSnapshots(client, [
        queryKeys.categories,
        queryKeys.channels,
        queryKeys.scriptJobs,
        queryKeys.vaultEntries,
        queryKeys.categoriesWithScripts,
        queryKeys.categoriesWithVaultEntries,
        channelsKey,
      ]);
      const channelIds = new Set((client.getQueryData<ChannelRow[]>(channelsKey) ?? []).map((c) => c.id));
      for (const key of [queryKeys.categories, queryKeys.categoriesWithScripts, queryKeys.categoriesWithVaultEntries]) {
        editList<CategorySummary>(client, key, (list) => list.filter((c) => c.id !== categoryId));
      }
      editList<ChannelRow>(client, queryKeys.channels, (list) => list.filter((c) => !channelIds.has(c.id)));
      editList<ScriptJobRow>(client, queryKeys.scriptJobs, (list) => list.filter((j) => j.category_id !== categoryId));
      editList<VaultEntryRow>(client, queryKeys.vaultEntries, (list) => list.filter((v) => v.category_id !== categoryId));
      client.setQueryData<ChannelRow[]>(channelsKey, []);
      return { snapshots };
    },
    onError: (_err, _categoryId, context) => restoreSnapshots(client, context?.snapshots),
    onSettled: () => invalidateKeys(client, ARCHIVE_REFRESH),
  });
}

export function useUnarchiveCategory() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (categoryId: number) => unarchiveCategory(categoryId),
    onSuccess: () => invalidateKeys(client, ARCHIVE_REFRESH),
  });
}
