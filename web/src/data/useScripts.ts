import { useMutation, useQuery, useQueryClient, type QueryKey } from "@tanstack/react-query";
import { clearAllActivity, deleteActivityEntry, getRecentActivity, logActivity } from "./activity";
import { getCategoriesWithScripts } from "./categories";
import { getPipelineStats, getScrapedTabStats } from "./pipelineStats";
import { invalidateKeys, queryKeys } from "./queryKeys";
import type { CategoryScriptStats, ScriptWithJob } from "./rows";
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
import { useManualQuery } from "./useManualQuery";

// Queries

export function useCategoriesWithScripts() {
  return useQuery({
    queryKey: queryKeys.categoriesWithScripts,
    queryFn: getCategoriesWithScripts,
    staleTime: 5000,
    refetchOnMount: true,
  });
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

export function usePipelineStats() {
  return useQuery({ queryKey: queryKeys.pipelineStats, queryFn: getPipelineStats, refetchOnMount: "always" });
}

export function useRecentActivity(limit = 20) {
  return useQuery({
    queryKey: queryKeys.recentActivity(limit),
    queryFn: () => getRecentActivity(limit),
    refetchOnMount: "always",
  });
}

export function useScrapedTabStats() {
  return useQuery({ queryKey: queryKeys.scrapedTabStats, queryFn: getScrapedTabStats, refetchOnMount: "always" });
}

export function useCategoriesWithUnrewrittenScripts() {
  return useQuery({
    queryKey: queryKeys.categoriesWithUnrewrittenScripts,
    queryFn: getCategoriesWithUnrewrittenScripts,
  });
}

export function useScrapedVideoIds(channelId: string | null | undefined) {
  return useQuery({
    queryKey: queryKeys.scrapedVideoIds(channelId ?? ""),
    queryFn: () => getScrapedVideoIdsByChannel(channelId as string),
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

export function useArchiveScript() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (scriptId: number) => archiveScript(scriptId),
    onSettled: () => invalidateKeys(client, [queryKeys.scriptsByCategoryAll, queryKeys.scrapedTabStats]),
  });
}

export function useUpdateScriptStatus() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ scriptId, status }: { scriptId: number; status: string }) => updateScriptStatus(scriptId, status),
    onSuccess: () => invalidateKeys(client, [queryKeys.pipelineStats, queryKeys.scriptsByCategoryAll]),
  });
}

export function useSaveRewrittenText() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ scriptId, rewrittenText }: { scriptId: number; rewrittenText: string }) =>
      saveRewrittenText(scriptId, rewrittenText),
    onSuccess: () => invalidateKeys(client, [queryKeys.pipelineStats, queryKeys.scriptsByCategoryAll]),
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
