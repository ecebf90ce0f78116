import { getDb } from "./db";
import { protectSecret, unprotectSecret } from "./secrets";
import { migrateMyChannels } from "./selfMigrations";

/** One of the user's own channels; the tokens are held protected in the table and plain here. */
export interface ConnectedChannel {
  id: string;
  name: string;
  profile_picture: string | null;
  subscriber_count: number | null;
  refresh_token: string | null;
  access_token: string | null;
  token_expires_at: number | null;
  connected_at: string;
  is_oauth: boolean;
  channel_color: string | null;
}

export interface ConnectedChannelInput {
  id: string;
  name: string;
  profile_picture: string | null;
  subscriber_count: number | null;
  refresh_token: string;
  access_token?: string | null;
  token_expires_at?: number | null;
}

type StoredChannel = Omit<ConnectedChannel, "is_oauth"> & { is_oauth: number | null };

const protect = (token: string | null | undefined) => (token ? protectSecret(token) : Promise.resolve(null));
const unprotect = (token: string | null) => (token ? unprotectSecret(token) : Promise.resolve(token));

// the columns are added once per database handle, not on every read
const migrated = new WeakMap<object, Promise<void>>();

export async function getMyConnectedChannels(): Promise<ConnectedChannel[]> {
  const db = await getDb();
  let migration = migrated.get(db);
  if (!migration) {
    migration = migrateMyChannels(db);
    migrated.set(db, migration);
    migration.catch(() => migrated.delete(db));
  }
  await migration;
  const rows = await db.select<StoredChannel>("SELECT * FROM my_channels ORDER BY connected_at DESC");
  // The tokens are unprotected all at once, none waiting for another, and each stored text once:
  // the channels of one Google account hold the same tokens.
  const opened = new Map<string, Promise<string>>();
  const open = (token: string | null): Promise<string | null> => {
    if (!token) return unprotect(token);
    let plain = opened.get(token);
    if (!plain) {
      plain = unprotectSecret(token);
      opened.set(token, plain);
    }
    return plain;
  };
  return Promise.all(
    rows.map(async (row) => {
      const [refresh_token, access_token] = await Promise.all([open(row.refresh_token), open(row.access_token)]);
      return { ...row, refresh_token, access_token, is_oauth: row.is_oauth !== 0 };
    }),
  );
}

export async function saveMyConnectedChannel(channel: ConnectedChannelInput): Promise<void> {
  const refreshToken = await protect(channel.refresh_token);
  const accessToken = await protect(channel.access_token);
  const db = await getDb();
  await db.execute(
    `INSERT INTO my_channels (id, name, profile_picture, subscriber_count, refresh_token, access_token, token_expires_at, is_oauth)
     VALUES (?, ?, ?, ?, ?, ?, ?, 1)
     ON CONFLICT(id) DO UPDATE SET
       name = excluded.name,
       profile_picture = excluded.profile_picture,
       subscriber_count = excluded.subscriber_count,
       is_oauth = 1,
       refresh_token = excluded.refresh_token,
       access_token = excluded.access_token,
       token_expires_at = excluded.token_expires_at`,
    [
      channel.id,
      channel.name,
      channel.profile_picture,
      channel.subscriber_count,
      refreshToken,
      accessToken,
      channel.token_expires_at ?? null,
    ],
  );
}

/** A channel added by its address: no tokens, and a later save this way never drops existing ones. */
export async function saveMyChannelViaUrl(channel: Omit<ConnectedChannelInput, "refresh_token">): Promise<void> {
  const db = await getDb();
  await db.execute(
    `INSERT INTO my_channels (id, name, profile_picture, subscriber_count, refresh_token, access_token, token_expires_at, is_oauth)
     VALUES (?, ?, ?, ?, NULL, NULL, NULL, 0)
     ON CONFLICT(id) DO UPDATE SET
       name = excluded.name,
       profile_picture = excluded.profile_picture,
       subscriber_count = excluded.subscriber_count`,
    [channel.id, channel.name, channel.profile_picture, channel.subscriber_count],
  );
}

export async function updateMyChannelAccessToken(channelId: string, accessToken: string, expiresAt: number): Promise<void> {
  const stored = await protect(accessToken);
  const db = await getDb();
  await db.execute("UPDATE my_channels SET access_token = ?, token_expires_at = ? WHERE id = ?", [
    stored,
    expiresAt,
    channelId,
  ]);
}

export async function deleteMyConnectedChannel(channelId: string): Promise<void> {
  const db = await getDb();
  await db.execute("DELETE FROM my_channels_analytics_cache WHERE channel_id = ?", [channelId]);
  await db.execute("DELETE FROM my_channels WHERE id = ?", [channelId]);
}

export async function updateMyChannelColor(channelId: string, color: string): Promise<void> {
  const db = await getDb();
  await db.execute("UPDATE my_channels SET channel_color = ? WHERE id = ?", [color, channelId]);
}
