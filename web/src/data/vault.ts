import { getDb, insertedId, live, nowIso, placeholders, selectCount } from "./db";
import type { VaultEntryInput, VaultEntryRow } from "./rows";

export { archiveVaultEntry, unarchiveVaultEntry } from "./archive";

export async function getVaultEntries(): Promise<VaultEntryRow[]> {
  const db = await getDb();
  return db.select<VaultEntryRow>(`SELECT * FROM vault_entries WHERE ${live()} ORDER BY created_at DESC, id DESC`);
}

export async function getArchivedVaultEntries(): Promise<VaultEntryRow[]> {
  const db = await getDb();
  return db.select<VaultEntryRow>("SELECT * FROM vault_entries WHERE archived = 1 ORDER BY created_at DESC, id DESC");
}

export async function getVaultEntryCount(): Promise<number> {
  const db = await getDb();
  return selectCount(db, `SELECT COUNT(*) AS count FROM vault_entries WHERE ${live()}`);
}

export async function createVaultEntry(entry: VaultEntryInput): Promise<VaultEntryInput & { id: number; created_at: string }> {
  const db = await getDb();
  const result = await db.execute(
    "INSERT INTO vault_entries (title, script_text, audio_filename, channel_name, category_id) VALUES (?, ?, ?, ?, ?)",
    [entry.title, entry.script_text, entry.audio_filename ?? null, entry.channel_name ?? null, entry.category_id ?? null],
  );
  return { ...entry, id: insertedId(result), created_at: nowIso() };
}

export async function updateVaultEntryTitle(id: number, title: string): Promise<void> {
  const db = await getDb();
  await db.execute("UPDATE vault_entries SET title = ? WHERE id = ?", [title, id]);
}

export async function updateVaultEntryAudio(id: number, audioFilename: string | null): Promise<void> {
  const db = await getDb();
  await db.execute("UPDATE vault_entries SET audio_filename = ? WHERE id = ?", [audioFilename, id]);
}

export async function updateVaultEntryCategory(id: number, categoryId: number | null): Promise<void> {
  const db = await getDb();
  await db.execute("UPDATE vault_entries SET category_id = ? WHERE id = ?", [categoryId, id]);
}

export async function updateVaultEntriesCategory(ids: number[], categoryId: number | null): Promise<void> {
  if (ids.length === 0) return;
  const db = await getDb();
  await db.execute(`UPDATE vault_entries SET category_id = ? WHERE id IN (${placeholders(ids.length)})`, [
    categoryId,
    ...ids,
  ]);
}

/** A posted entry is also edited; un-posting leaves the edited flag as it is. */
export async function updateVaultEntryPosted(id: number, posted: boolean): Promise<void> {
  const db = await getDb();
  if (posted) await db.execute("UPDATE vault_entries SET posted = 1, edited = 1 WHERE id = ?", [id]);
  else await db.execute("UPDATE vault_entries SET posted = 0 WHERE id = ?", [id]);
}

/** An entry that is not edited cannot be posted. */
export async function updateVaultEntryEdited(id: number, edited: boolean): Promise<void> {
  const db = await getDb();
  if (edited) await db.execute("UPDATE vault_entries SET edited = 1 WHERE id = ?", [id]);
  else await db.execute("UPDATE vault_entries SET edited = 0, posted = 0 WHERE id = ?", [id]);
}

export async function deleteVaultEntry(id: number): Promise<void> {
  const db = await getDb();
  await db.execute("DELETE FROM vault_entries WHERE id = ?", [id]);
}
