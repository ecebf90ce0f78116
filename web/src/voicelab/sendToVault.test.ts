import { describe, expect, it, vi } from "vitest";
import type { MixResult } from "./mix";
import { saveVaultEntry, type VaultSaveDeps } from "./sendToVault";

function deps(overrides: Partial<VaultSaveDeps> = {}) {
  const log: string[] = [];
  const mp3 = { bytes: new Uint8Array(30_000), size: 30_000, duration: 2, fileName: "voicelab_20260101_101010.mp3" } as MixResult;
  const d: VaultSaveDeps = {
    createEntry: async () => (log.push("create"), { id: 17 }),
    updateAudio: async (id, path) => void log.push(`audio ${id} ${path}`),
    deleteEntry: async (id) => void log.push(`delete ${id}`),
    deleteVaultAudio: async (name) => void log.push(`unlink ${name}`),
    exportsRoot: async () => "/x/exports/",
    exists: async (p) => p.endsWith("audio"),
    mkdir: async (p) => void log.push(`mkdir ${p}`),
    writeFile: async (p) => void log.push(`write ${p}`),
    mix: async () => mp3,
    ...overrides,
  };
  return { d, log };
}

const request = { title: "T", script: "S", categoryId: null, ready: true };

describe("saveVaultEntry", () => {
  it("writes the dated export, then vault_{id}.mp3, then records that path", async () => {
    const { d, log } = deps();
    await expect(saveVaultEntry(request, d)).resolves.toEqual({ id: 17, audioPath: "/x/exports/vault/vault_17.mp3" });
    expect(log).toEqual([
      "create",
      "mkdir /x/exports/vault",
      "write /x/exports/audio/voicelab_20260101_101010.mp3",
      "write /x/exports/vault/vault_17.mp3",
      "audio 17 /x/exports/vault/vault_17.mp3",
    ]);
  });

  it("saves an entry without audio when lines are missing", async () => {
    const mix = vi.fn();
    const { d, log } = deps({ mix });
    await expect(saveVaultEntry({ ...request, ready: false }, d)).resolves.toEqual({ id: 17, audioPath: null });
    expect(log).toEqual(["create"]);
    expect(mix).not.toHaveBeenCalled();
  });

  it.each([
    ["a missing buffer", { mix: async () => Promise.reject(new Error("Missing audio buffer for line 3")) }, "Missing audio buffer for line 3", []],
    [
      "a tiny MP3",
      { mix: async () => ({ bytes: new Uint8Array(1000), size: 1000, duration: 2, fileName: "f.mp3" }) as MixResult },
      "MP3 file too small (1000 bytes). Export may have failed.",
      [],
    ],
    [
      "a failed vault write",
      { writeFile: async (p: string) => { if (p.includes("vault_")) throw new Error("forbidden path: " + p); } },
      "forbidden path: /x/exports/vault/vault_17.mp3",
      ["unlink vault_17.mp3"],
    ],
    [
      "a failed audio update",
      { updateAudio: async () => Promise.reject(new Error("database is locked")) },
      "database is locked",
      ["unlink vault_17.mp3"],
    ],
  ])("%s removes the new entry again", async (_name, overrides, message, unlinked) => {
    const { d, log } = deps(overrides as Partial<VaultSaveDeps>);
    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(saveVaultEntry(request, d)).rejects.toThrow(message);
    expect(log.filter((l) => l.startsWith("unlink"))).toEqual(unlinked);
    expect(log.at(-1)).toBe("delete 17");
  });
});
