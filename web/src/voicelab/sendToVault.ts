import type { MixResult } from "./mix";

export interface VaultSaveRequest {
  title: string;
  script: string;
  categoryId: number | null;
  /** Every line is voiced: the entry gets its MP3. */
  ready: boolean;
}

export interface VaultSaveDeps {
  createEntry(input: { title: string; script_text: string; audio_filename: null; channel_name: null; category_id: number | null }): Promise<{ id: number }>;
  updateAudio(id: number, path: string): Promise<void>;
  deleteEntry(id: number): Promise<void>;
  deleteVaultAudio(fileName: string): Promise<unknown>;
  exportsRoot(): Promise<string>;
  exists(path: string): Promise<boolean>;
  mkdir(path: string): Promise<unknown>;
  writeFile(path: string, bytes: Uint8Array): Promise<unknown>;
  mix(): Promise<MixResult>;
}

/** Half of what 192 kbit/s gives for the duration: anything smaller is not a real export. */
export const minimumMp3Bytes = (duration: number) => ((192 * 1000 * duration) / 8) * 0.5;

export const audioFolders = (root: string) => {
  const base = root.replace(/[\\/]+$/, "");
  return { audio: `${base}/audio`, vault: `${base}/vault` };
};

/**
 * Creates the vault entry and, when every line is voiced, writes the mix twice: the dated export and
 * "vault_{id}.mp3". When a step after the entry's creation fails, the entry (and a vault file
 * already written) is removed again, so that a retry leaves no duplicate; the dated export stays.
 */
export async function saveVaultEntry(request: VaultSaveRequest, deps: VaultSaveDeps): Promise<{ id: number; audioPath: string | null }> {
  const entry = await deps.createEntry({
    title: request.title,
    script_text: request.script,
    audio_filename: null,
    channel_name: null,
    category_id: request.categoryId,
  });
  if (!request.ready) return { id: entry.id, audioPath: null };
  const vaultName = `vault_${entry.id}.mp3`;
  let vaultTouched = false;
  try {
    const mp3 = await deps.mix();
    if (mp3.size < minimumMp3Bytes(mp3.duration)) {
      throw new Error(`MP3 file too small (${mp3.size} bytes). Export may have failed.`);
    }
    const folders = audioFolders(await deps.exportsRoot());
    for (const folder of [folders.audio, folders.vault]) {
      if (!(await deps.exists(folder))) await deps.mkdir(folder);
    }
    await deps.writeFile(`${folders.audio}/${mp3.fileName}`, mp3.bytes);
    const vaultPath = `${folders.vault}/${vaultName}`;
    vaultTouched = true;
    await deps.writeFile(vaultPath, mp3.bytes);
    await deps.updateAudio(entry.id, vaultPath);
    return { id: entry.id, audioPath: vaultPath };
  } catch (err) {
    if (vaultTouched) await deps.deleteVaultAudio(vaultName).catch((e) => console.error("[VoiceLab] Removing the vault file failed:", e));
    await deps.deleteEntry(entry.id).catch((e) => console.error("[VoiceLab] Removing the vault entry failed:", e));
    throw err;
  }
}
