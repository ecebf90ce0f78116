import type { QueryClient } from "@tanstack/react-query";
import { getAllChannelStats, getCategorisedChannelAvatars, onAvatarCached } from "./avatars";
import { getChannelsOfAllCategories } from "./channels";
import { answerOnceCome, startEarlyRead } from "./earlyReads";
import type { CategoryScriptStats, ChannelRow } from "./rows";
import { getCategoryScriptStatsOf } from "./scriptJobs";
import { getProfileCountsOf } from "./styleProfiles";
import { ACTIVITY_LIMIT, categoriesWithScriptsQuery, pipelineStatsQuery, recentActivityQuery, scrapedTabStatsQuery } from "./useScripts";

/** The library tab's reads that a visit may start before the tab's code has arrived. */
export const SCRAPED_STATISTICS_READ = "scraped-tab:statistics";
export const SCRAPED_CHANNELS_READ = "scraped-tab:channels";
export const SCRAPED_VIEW_HISTORY_READ = "scraped-tab:view-history";

/** Script statistics and JSON profile counts of the categories; either is null where its read failed. */
export type StatisticsRead = [Record<number, CategoryScriptStats> | null, Record<number, number> | null];

export const readStatistics = (ids: number[] | "live"): Promise<StatisticsRead> =>
  Promise.all([
    getCategoryScriptStatsOf(ids).catch((err: unknown) => {
      console.error("Failed to load category stats:", err);
      return null;
    }),
    getProfileCountsOf(ids).catch((err: unknown) => {
      console.error("Failed to load profile counts:", err);
      return null;
    }),
  ]);

/** Channels of each category, and the cached pictures of the filed channels (null where that read failed). */
export type ChannelsRead = [Record<number, ChannelRow[]>, Record<string, string> | null];

// every listed category's channels are filed, so the filed channels' pictures cover them
export const readCategoryChannels = (): Promise<ChannelsRead> =>
  Promise.all([
    getChannelsOfAllCategories().catch((err: unknown) => {
      console.error("Failed to load channels of the categories:", err);
      return {} as Record<number, ChannelRow[]>;
    }),
    getCategorisedChannelAvatars().catch((err: unknown) => {
      console.error("Failed to load cached avatars:", err);
      return null;
    }),
  ]);

/**
 * The channels' read started ahead of the tab: pictures stored in the cache from its start until the
 * tab takes it join its answer, as they would have joined the tab's own map.
 */
function earlyCategoryChannels() {
  const stored: Record<string, string> = {};
  const stop = onAvatarCached((id, dataUrl) => {
    stored[id] = dataUrl;
  });
  const read = readCategoryChannels();
  const answered = answerOnceCome(read);
  const withStored = ([grouped, found]: ChannelsRead, since: Record<string, string>): ChannelsRead => [grouped, found && { ...found, ...since }];
  return {
    take: (): Promise<ChannelsRead> => {
      stop();
      const since = { ...stored };
      return read.then((value) => withStored(value, since));
    },
    takeNow: () => {
      const answer = answered();
      if (!answer) return null;
      stop();
      return { value: withStored(answer.value, stored) };
    },
    drop: stop,
  };
}

/** Every channel's stored statistics, oldest first: what the view gains are worked out from. */
export type ViewHistoryRead = Awaited<ReturnType<typeof getAllChannelStats>>;

/**
 * A visit to the Scripts page that waits for its code starts the library tab's first reads meanwhile:
 * the cards' first, then the statistics bar's and side panels' figures, which the tab then shows
 * without reading them again.
 */
export function startScrapedTabReads(client: QueryClient): void {
  void client.prefetchQuery(categoriesWithScriptsQuery);
  startEarlyRead(SCRAPED_STATISTICS_READ, () => readStatistics("live"));
  startEarlyRead(SCRAPED_CHANNELS_READ, earlyCategoryChannels);
  startEarlyRead(SCRAPED_VIEW_HISTORY_READ, getAllChannelStats);
  // then the statistics bar's and side panels' figures, behind the cards' reads on the one connection
  void client.prefetchQuery(scrapedTabStatsQuery);
  void client.prefetchQuery(pipelineStatsQuery);
  void client.prefetchQuery(recentActivityQuery(ACTIVITY_LIMIT));
}
