/**
 * The avatar cache of the data layer, looked up at build time so the widget works before and
 * after that module exists; without it every lookup is a miss and nothing is fetched.
 */
type AvatarModule = {
  getCachedAvatar?: (channelId: string) => Promise<string | null>;
  fetchAndCacheAvatar?: (channelId: string) => Promise<string | null>;
  fetchAndCacheMissingAvatar?: (channelId: string) => Promise<string | null>;
};

const modules = import.meta.glob<AvatarModule>("../../data/avatars.ts", { eager: true });
const avatars: AvatarModule = modules["../../data/avatars.ts"] ?? {};

export async function getCachedAvatar(channelId: string): Promise<string | null> {
  return avatars.getCachedAvatar ? avatars.getCachedAvatar(channelId) : null;
}

export async function fetchAndCacheAvatar(channelId: string): Promise<string | null> {
  return avatars.fetchAndCacheAvatar ? avatars.fetchAndCacheAvatar(channelId) : null;
}

/** For a channel whose caller's map of the cache (which follows what is stored) holds no picture. */
export async function fetchAndCacheMissingAvatar(channelId: string): Promise<string | null> {
  return avatars.fetchAndCacheMissingAvatar ? avatars.fetchAndCacheMissingAvatar(channelId) : fetchAndCacheAvatar(channelId);
}
