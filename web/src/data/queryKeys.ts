import type { QueryClient, QueryKey } from "@tanstack/react-query";

/** Query keys of the data hooks; invalidating a key refreshes every cached query that starts with it. */
export const queryKeys = {
  channels: ["channels"],
  categories: ["categories"],
  categoriesWithScripts: ["categoriesWithScripts"],
  categoriesWithVaultEntries: ["categoriesWithVaultEntries"],
  channelsByCategory: (categoryId: number | null) => ["channelsByCategory", categoryId],
  channelsByCategoryAll: ["channelsByCategory"],
  channelCategories: (channelId: string) => ["channelCategories", channelId],
  channelCategoriesAll: ["channelCategories"],
  archivedChannels: ["archivedChannels"],
  archivedCategories: ["archivedCategories"],
  scriptJobs: ["scriptJobs"],
  archivedScriptJobs: ["archivedScriptJobs"],
  scriptsByCategory: (categoryId: number) => ["scriptsByCategory", categoryId],
  scriptsByCategoryAll: ["scriptsByCategory"],
  categoryScriptStats: (categoryId: number) => ["categoryScriptStats", categoryId],
  categoryScriptStatsAll: ["categoryScriptStats"],
  pipelineStats: ["pipelineStats"],
  recentActivity: (limit: number) => ["recentActivity", limit],
  recentActivityAll: ["recentActivity"],
  scrapedTabStats: ["scrapedTabStats"],
  categoriesWithUnrewrittenScripts: ["categoriesWithUnrewrittenScripts"],
  scrapedVideoIds: (channelId: string) => ["scrapedVideoIds", channelId],
  rewriteMessages: (categoryId: number) => ["rewriteMessages", categoryId],
  rewriteRules: (categoryId: number) => ["rewriteRules", categoryId],
  lastRewriteSession: ["lastRewriteSession"],
  savedIdeas: ["savedIdeas"],
  likedIdeas: (userId: string, categoryId: number) => ["likedIdeas", userId, categoryId],
  likedIdeasAll: ["likedIdeas"],
  channelsWithProfiles: (categoryId: number) => ["channelsWithProfiles", categoryId],
  channelsWithProfilesAll: ["channelsWithProfiles"],
  channelJsonProfile: (channelId: string) => ["channelJsonProfile", channelId],
  channelJsonProfileAll: ["channelJsonProfile"],
  jsonProfileContext: (channelId: string) => ["jsonProfileContext", channelId],
  jsonProfileContextAll: ["jsonProfileContext"],
  vaultEntries: ["vaultEntries"],
  archivedVaultEntries: ["archivedVaultEntries"],
  settings: ["settings"],
  myConnectedChannels: ["myConnectedChannels"],
  tasks: ["tasks"],
  pendingTasks: ["tasks", "pending"],
  completedTasks: ["tasks", "completed"],
  niches: ["niches"],
  trendingNiches: ["trending-niches"],
} as const;

export const CATEGORY_KEYS: QueryKey[] = [
  queryKeys.categories,
  queryKeys.categoriesWithScripts,
  queryKeys.categoriesWithVaultEntries,
];
export const CHANNEL_KEYS: QueryKey[] = [queryKeys.channels, queryKeys.channelsByCategoryAll, queryKeys.channelCategoriesAll];
export const ARCHIVE_KEYS: QueryKey[] = [
  queryKeys.archivedChannels,
  queryKeys.archivedCategories,
  queryKeys.archivedScriptJobs,
  queryKeys.archivedVaultEntries,
];
/** The keys that show style profiles, refreshed after a profile is made, made again or deleted. */
export const STYLE_PROFILE_KEYS: QueryKey[] = [
  queryKeys.channelsWithProfilesAll,
  queryKeys.channelJsonProfileAll,
  queryKeys.jsonProfileContextAll,
];
export const JOB_KEYS: QueryKey[] = [queryKeys.scriptJobs];
export const VAULT_KEYS: QueryKey[] = [queryKeys.vaultEntries];
/**
 * What the account service answered for the signed-in user's token (a refused token reads as an
 * empty catalogue): a new sign-in reads these afresh.
 */
export const ACCOUNT_KEYS: QueryKey[] = [queryKeys.niches, queryKeys.trendingNiches];

/** The keys that show scripts, refreshed after each saved scrape batch of a channel. */
export function scrapeKeys(channelId: string): QueryKey[] {
  return [
    queryKeys.scriptJobs,
    queryKeys.scriptsByCategoryAll,
    queryKeys.categoriesWithScripts,
    queryKeys.scrapedTabStats,
    queryKeys.categoryScriptStatsAll,
    queryKeys.pipelineStats,
    queryKeys.recentActivityAll,
    queryKeys.categoriesWithUnrewrittenScripts,
    queryKeys.scrapedVideoIds(channelId),
  ];
}

/** Marks each key stale; mounted queries reload at once (with `all`, unmounted ones too). */
export async function invalidateKeys(client: QueryClient, keys: QueryKey[], all = false): Promise<void> {
  await Promise.all(
    keys.map((queryKey) => client.invalidateQueries({ queryKey, refetchType: all ? "all" : "active" })),
  );
}

/** Drops each key's cached answers: the next reader loads them afresh (and shows its loading state). */
export function forgetKeys(client: QueryClient, keys: QueryKey[]): void {
  for (const queryKey of keys) client.removeQueries({ queryKey });
}
