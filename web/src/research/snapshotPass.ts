import { recordChannelStats, type CategorySummary } from "../data";
import type { ChannelsByCategory } from "./researchStats";

export const SNAPSHOTS_PER_CATEGORY = 10;

/** Each category's channels that have a stored snapshot. */
export type WithHistory = Record<number, string[]>;

/** The catalogue a pass looks at. */
export interface SnapshotSource {
  categories: CategorySummary[];
  channelsByCategory: ChannelsByCategory;
  withHistory: WithHistory;
}

/** The channels a pass took a snapshot of, and those whose snapshot failed. */
export interface SnapshotPassResult {
  tried: string[];
  failed: string[];
}

const NO_SNAPSHOTS: SnapshotPassResult = { tried: [], failed: [] };

/**
 * The automatic snapshot pass of a visit: the first channels of each category without a stored snapshot,
 * each once per visit (until `forget`), one at a time. A pass asked for while one runs joins it.
 */
export class SnapshotPass {
  private readonly taken = new Set<string>();
  private running: Promise<SnapshotPassResult> | null = null;

  /** Forgets the channels this visit took a snapshot of. */
  forget() {
    this.taken.clear();
  }

  /** `stored(channelId, categoryIds)` says each snapshot taken, with the categories that list the channel. */
  run(source: SnapshotSource, token: string, stored: (channelId: string, categoryIds: number[]) => void): Promise<SnapshotPassResult> {
    if (this.running) return this.running;
    const { categories, channelsByCategory, withHistory } = source;
    if (!token || categories.length === 0) return Promise.resolve(NO_SNAPSHOTS);
    const collected = new Map<string, { name: string; categoryIds: number[] }>();
    for (const category of categories) {
      for (const channel of (channelsByCategory[category.id] ?? []).slice(0, SNAPSHOTS_PER_CATEGORY)) {
        if (this.taken.has(channel.id) || withHistory[category.id]?.includes(channel.id)) continue;
        const entry = collected.get(channel.id) ?? { name: channel.name, categoryIds: [] };
        entry.categoryIds.push(category.id);
        collected.set(channel.id, entry);
      }
    }
    if (collected.size === 0) return Promise.resolve(NO_SNAPSHOTS);
    const pass = (async () => {
      const failed: string[] = [];
      for (const [channelId, { name, categoryIds }] of collected) {
        this.taken.add(channelId);
        try {
          await recordChannelStats(channelId, token);
          stored(channelId, categoryIds);
        } catch (err) {
          console.error(`[Research] API ERROR for ${name}:`, err);
          failed.push(channelId);
        }
      }
      return { tried: [...collected.keys()], failed };
    })().finally(() => {
      this.running = null;
    });
    this.running = pass;
    return pass;
  }
}
