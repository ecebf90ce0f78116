import { useMutation, useQuery, useQueryClient, type QueryKey } from "@tanstack/react-query";
import { clearAllActivity, deleteActivityEntry, getRecentActivity, logActivity } from "./activity";
import { getCategoriesWithScripts } from "./categories";
import { getPipelineStats, getScrapedTabStats } from "./pipelineStats";
import { invalidateKeys, queryKeys, STYLE_PROFILE_KEYS } from "./queryKeys";
import type { CategoryScriptStats, IdeaInput, ScriptWithJob } from "./rows";
import {
  archiveScript,
  deleteScript,
  deleteScriptJob,
  getArchivedScriptJobs,
  getCategoriesWithUnrewrittenScripts,
  getCategoryScriptStats,
  getScrapedVideoIdsByChannel,
  getScriptJobs,
  getScriptsByCategory,
  saveRewrittenText,
  unarchiveScriptJob,
  updateScriptStatus,
} from "./scriptJobs";
import { cancelLoads, editList, restoreSnapshots, type Snapshot } from "./optimistic";
import { useManualQuery } from "./useManualQuery";
import {
  clearRewriteMessages,
  deleteRewriteRule,
  getLastRewriteSession,
  getRewriteMessages,
  getRewriteRules,
  saveRewriteMessage,
  saveRewriteRule,
} from "./rewriteChat";
import { deleteChannelJsonProfile, getChannelJsonProfile, getChannelsWithProfiles, getJsonProfileContext } from "./styleProfiles";
import { deleteSingleIdea, getAllSavedIdeas, getLikedIdeasByCategory, likeIdea, saveSingleIdea, updateIdeaRewritten } from "./ideas";

// Queries

/** The library's categories, for the hook and for a tab that asks for them before its panels' reads. */
export const categoriesWithScriptsQuery = {
  queryKey: queryKeys.categoriesWithScripts,
  queryFn: getCategoriesWithScripts,
  staleTime: 5000,
};

export function useCategoriesWithScripts() {
  return useQuery({ ...categoriesWithScriptsQuery, refetchOnMount: true });
}

export function useScriptJobs() {
  return useQuery({ queryKey: queryKeys.scriptJobs, queryFn: getScriptJobs, refetchOnMount: "always" });
}

export function useArchivedScriptJobs() {
  return useManualQuery(queryKeys.archivedScriptJobs, getArchivedScriptJobs);
}

const NO_SCRIPTS: ScriptWithJob[] = [];

export function useScriptsByCategory(categoryId: number | null | undefined) {
  return useQuery({
    queryKey: queryKeys.scriptsByCategory(categoryId ?? 0),
    queryFn: () => getScriptsByCategory(categoryId as number),
    enabled: !!categoryId,
    placeholderData: categoryId ? undefined : NO_SCRIPTS,
  });
}

const NO_STATS: CategoryScriptStats = { script_count: 0, last_scraped: null, channels: [] };

export function useCategoryScriptStats(categoryId: number | null | undefined) {
  return useQuery({
    queryKey: queryKeys.categoryScriptStats(categoryId ?? 0),
    queryFn: () => getCategoryScriptStats(categoryId as number),
    enabled: !!categoryId,
    placeholderData: categoryId ? undefined : NO_STATS,
  });
}

// The library's figures are read again on every visit, unless a read this recent (started as the
// visit began, beside the page's download) already answered for it. "always": the cache keeps
// answers fresh for ever, so a plain true would read only what a change marked stale, and changes
// made on other pages (a vault entry saved in VoiceLab) mark nothing here.
const JUST_READ_MS = 2000;
const readAgainOnVisit = (query: { state: { dataUpdatedAt: number; isInvalidated: boolean } }): boolean | "always" =>
  query.state.isInvalidated || Date.now() - query.state.dataUpdatedAt > JUST_READ_MS ? "always" : false;

export const pipelineStatsQuery = { queryKey: queryKeys.pipelineStats, queryFn: getPipelineStats, refetchOnMount: readAgainOnVisit };

/** How many entries the library's recent activity lists. */
export const ACTIVITY_LIMIT = 15;

export const recentActivityQuery = (limit = 20) => ({
  queryKey: queryKeys.recentActivity(limit),
  queryFn: () => getRecentActivity(limit),
  refetchOnMount: readAgainOnVisit,
});

export const scrapedTabStatsQuery = { queryKey: queryKeys.scrapedTabStats, queryFn: getScrapedTabStats, refetchOnMount: readAgainOnVisit };

export function usePipelineStats() {
  return useQuery(pipelineStatsQuery);
}

export function useRecentActivity(limit = 20) {
  return useQuery(recentActivityQuery(limit));
}

export function useScrapedTabStats() {
  return useQuery(scrapedTabStatsQuery);
}

export function useCategoriesWithUnrewrittenScripts() {
  return useQuery({
    queryKey: queryKeys.categoriesWithUnrewrittenScripts,
    queryFn: getCategoriesWithUnrewrittenScripts,
  });
}

/** The query of a channel's scraped video ids, for the hook and for a page that starts it early. */
export const scrapedVideoIdsQuery = (channelId: string) => ({
  queryKey: queryKeys.scrapedVideoIds(channelId),
  queryFn: () => getScrapedVideoIdsByChannel(channelId),
});

export function useScrapedVideoIds(channelId: string | null | undefined) {
  return useQuery({
    ...scrapedVideoIdsQuery(channelId ?? ""),
    enabled: !!channelId,
    placeholderData: channelId ? undefined : new Set<string>(),
  });
}

// Changes

const SCRIPT_LISTS: QueryKey[] = [
  queryKeys.scriptsByCategoryAll,
  queryKeys.categoriesWithScripts,
  queryKeys.scrapedTabStats,
  queryKeys.categoryScriptStatsAll,
  queryKeys.pipelineStats,
  queryKeys.categoriesWithUnrewrittenScripts,
];

export function useDeleteScriptJob() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (jobId: number) => deleteScriptJob(jobId),
    onSuccess: () => invalidateKeys(client, [queryKeys.scriptJobs, ...SCRIPT_LISTS, queryKeys.recentActivityAll]),
  });
}

export function useDeleteScript() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (scriptId: number) => deleteScript(scriptId),
    onSuccess: () => invalidateKeys(client, SCRIPT_LISTS),
  });
}

export function useUnarchiveScriptJob() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (jobId: number) => unarchiveScriptJob(jobId),
    onSuccess: () => invalidateKeys(client, [queryKeys.scriptJobs, queryKeys.archivedScriptJobs, queryKeys.scrapedTabStats]),
  });
}

/** The script leaves every cached category list at once and comes back when the write fails. */
export function useArchiveScript() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (scriptId: number) => archiveScript(scriptId),
    onMutate: async (scriptId: number) => {
      await cancelLoads(client, [queryKeys.scriptsByCategoryAll]);
      const snapshots: Snapshot[] = client
        .getQueriesData<ScriptWithJob[]>({ queryKey: queryKeys.scriptsByCategoryAll })
        .map(([key, data]) => ({ key, data }));
      for (const { key, data } of snapshots) {
        if (Array.isArray(data)) editList<ScriptWithJob>(client, key, (list) => list.filter((s) => s.id !== scriptId));
      }
      return { snapshots };
    },
    onError: (_err, _scriptId, context) => restoreSnapshots(client, context?.snapshots),
    onSettled: () => invalidateKeys(client, [queryKeys.scriptsByCategoryAll, queryKeys.scrapedTabStats]),
  });
}

/** What a script's status or rewrite shows in: its list, the pipeline counts and the "not rewritten" filter. */
const SCRIPT_STATUS_KEYS: QueryKey[] = [
  queryKeys.pipelineStats,
  queryKeys.scriptsByCategoryAll,
  queryKeys.categoriesWithUnrewrittenScripts,
];

export function useUpdateScriptStatus() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ scriptId, status }: { scriptId: number; status: string }) => updateScriptStatus(scriptId, status),
    onSuccess: () => invalidateKeys(client, SCRIPT_STATUS_KEYS),
  });
}

export function useSaveRewrittenText() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ scriptId, rewrittenText }: { scriptId: number; rewrittenText: string }) =>
      saveRewrittenText(scriptId, rewrittenText),
    onSuccess: () => invalidateKeys(client, SCRIPT_STATUS_KEYS),
  });
}

export interface ActivityInput {
  activityType: string;
  description: string;
  categoryId?: number | null;
  channelName?: string | null;
  scriptCount?: number | null;
  referenceId?: string | number | null;
  referenceType?: string | null;
}

export function useLogActivity() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (a: ActivityInput) =>
      logActivity(a.activityType, a.description, a.categoryId, a.channelName, a.scriptCount, a.referenceId, a.referenceType),
    onSuccess: () => invalidateKeys(client, [queryKeys.recentActivityAll, queryKeys.pipelineStats]),
  });
}

export function useDeleteActivityEntry() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (id: number) => deleteActivityEntry(id),
    onSuccess: () => invalidateKeys(client, [queryKeys.recentActivityAll]),
  });
}

export function useClearAllActivity() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: () => clearAllActivity(),
    onSuccess: () => invalidateKeys(client, [queryKeys.recentActivityAll]),
  });
}

// Rewrite chat: messages and rules per category

export function useRewriteMessages(categoryId: number | null | undefined) {
  return useQuery({
    queryKey: queryKeys.rewriteMessages(categoryId ?? 0),
    queryFn: () => getRewriteMessages(categoryId as number),
    enabled: !!categoryId,
    refetchOnMount: "always",
  });
}

export function useRewriteRules(categoryId: number | null | undefined) {
  return useQuery({
    queryKey: queryKeys.rewriteRules(categoryId ?? 0),
    queryFn: () => getRewriteRules(categoryId as number),
    enabled: !!categoryId,
    refetchOnMount: "always",
  });
}

export function useLastRewriteSession() {
  return useQuery({ queryKey: queryKeys.lastRewriteSession, queryFn: getLastRewriteSession, refetchOnMount: "always" });
}

export function useSaveRewriteMessage() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ categoryId, role, content }: { categoryId: number; role: "user" | "assistant"; content: string }) =>
      saveRewriteMessage(categoryId, role, content),
    onSuccess: (_row, { categoryId }) =>
      invalidateKeys(client, [queryKeys.rewriteMessages(categoryId), queryKeys.lastRewriteSession]),
  });
}

export function useClearRewriteMessages() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (categoryId: number) => clearRewriteMessages(categoryId),
    onSuccess: (_v, categoryId) =>
      invalidateKeys(client, [queryKeys.rewriteMessages(categoryId), queryKeys.lastRewriteSession]),
  });
}

export function useSaveRewriteRule() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ categoryId, ruleText }: { categoryId: number; ruleText: string }) => saveRewriteRule(categoryId, ruleText),
    onSuccess: (_row, { categoryId }) => invalidateKeys(client, [queryKeys.rewriteRules(categoryId)]),
  });
}

export function useDeleteRewriteRule() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ ruleId }: { ruleId: number; categoryId: number }) => deleteRewriteRule(ruleId),
    onSuccess: (_v, { categoryId }) => invalidateKeys(client, [queryKeys.rewriteRules(categoryId)]),
  });
}

// Ideas: saved ideas of all categories, liked ideas per user and category

export function useSavedIdeas() {
  return useQuery({ queryKey: queryKeys.savedIdeas, queryFn: getAllSavedIdeas, refetchOnMount: "always" });
}

export function useLikedIdeas(userId: string | null | undefined, categoryId: number | null | undefined) {
  return useQuery({
    queryKey: queryKeys.likedIdeas(userId ?? "", categoryId ?? 0),
    queryFn: () => getLikedIdeasByCategory(userId as string, categoryId as number),
    enabled: !!userId && !!categoryId,
  });
}

export function useSaveSingleIdea() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ categoryId, idea, language }: { categoryId: number; idea: IdeaInput; language?: string }) =>
      saveSingleIdea(categoryId, idea, language),
    onSuccess: () => invalidateKeys(client, [queryKeys.savedIdeas]),
  });
}

export function useDeleteSingleIdea() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (ideaId: number) => deleteSingleIdea(ideaId),
    onSuccess: () => invalidateKeys(client, [queryKeys.savedIdeas]),
  });
}

export function useUpdateIdeaRewritten() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ ideaId, rewritten }: { ideaId: number; rewritten: boolean }) => updateIdeaRewritten(ideaId, rewritten),
    onSuccess: () => invalidateKeys(client, [queryKeys.savedIdeas]),
  });
}

export function useLikeIdea() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ userId, categoryId, idea }: { userId: string; categoryId: number; idea: IdeaInput }) =>
      likeIdea(userId, categoryId, idea),
    onSuccess: (_id, { userId, categoryId }) => invalidateKeys(client, [queryKeys.likedIdeas(userId, categoryId)], true),
  });
}

// Style profiles of channels

export function useChannelsWithProfiles(categoryId: number | null | undefined) {
  return useQuery({
    queryKey: queryKeys.channelsWithProfiles(categoryId ?? 0),
    queryFn: () => getChannelsWithProfiles(categoryId as number),
    enabled: !!categoryId,
    refetchOnMount: "always",
  });
}

export function useChannelJsonProfile(channelId: string | null | undefined) {
  return useQuery({
    queryKey: queryKeys.channelJsonProfile(channelId ?? ""),
    queryFn: () => getChannelJsonProfile(channelId as string),
    enabled: !!channelId,
    refetchOnMount: "always",
  });
}

export function useJsonProfileContext(channelId: string | null | undefined) {
  return useQuery({
    queryKey: queryKeys.jsonProfileContext(channelId ?? ""),
    queryFn: () => getJsonProfileContext(channelId as string),
    enabled: !!channelId,
    refetchOnMount: "always",
  });
}

export function useDeleteChannelJsonProfile() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (channelId: string) => deleteChannelJsonProfile(channelId),
    onSuccess: () => invalidateKeys(client, STYLE_PROFILE_KEYS),
  });
}
