import { useQueryClient } from "@tanstack/react-query";
import { CheckCircle2, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import {
  deleteVaultAudio,
  deleteVaultEntry,
  generateVaultTitle,
  getExportsPath,
  invalidateKeys,
  queryKeys,
  reformatScriptForVault,
  useCategoriesWithScripts,
  useCreateVaultEntry,
  useUpdateVaultEntryAudio,
} from "../data";
import { fs } from "../platform/plugins/fs";
import { categoryColor } from "../shell/widgets/categoryColors";
import { DialogFrame } from "../shell/widgets/DialogFrame";
import { dbToGain, type PcmBuffer } from "./audioMath";
import { readiness } from "./lines";
import { mixAndEncodeMp3 } from "./mix";
import { saveVaultEntry } from "./sendToVault";
import { getState, setState, useVoiceLab } from "./store";
import { errorText } from "../platform";

export const FORMAT_KEY = "quorvantis-vault-format-script";
type AudioChoice = "voice-only" | "with-music" | null;

const readFormat = () => {
  try {
    return localStorage.getItem(FORMAT_KEY) === "true";
  } catch {
    return false;
  }
};

const storeFormat = (on: boolean) => {
  try {
    localStorage.setItem(FORMAT_KEY, String(on));
  } catch {
    // the choice is only a convenience
  }
};

const CHOICE_ERROR = 'Please select "Voice Only" or "With Music" before saving';

/** Mixes the current clips: voice gain from the track, music only when asked for and not muted. */
async function mixCurrent(withMusic: boolean) {
  const s = getState();
  const voices: PcmBuffer[] = s.lines.map((line, i) => {
    const buffer = s.buffers.get(line.id);
    if (!buffer) throw new Error(`Missing audio buffer for line ${i + 1}`);
    return buffer;
  });
  const music = withMusic && !s.musicMuted && s.music ? s.music.buffer : null;
  return mixAndEncodeMp3({
    voices,
    voiceGain: s.voiceMuted ? 0 : s.voiceVolume / 100,
    music,
    musicGain: music ? dbToGain(s.musicVolumeDb) : 0,
    musicStart: s.musicStartTime,
  });
}

export function SendToVaultDialog({ open, authToken, onClose }: { open: boolean; authToken: string | null; onClose: () => void }) {
  const lines = useVoiceLab((s) => s.lines);
  const clips = useVoiceLab((s) => s.buffers);
  const musicLoaded = useVoiceLab((s) => s.music !== null);
  const client = useQueryClient();
  const categories = useCategoriesWithScripts();
  const createEntry = useCreateVaultEntry();
  const updateAudio = useUpdateVaultEntryAudio();
  const [script, setScript] = useState("");
  const [formatWithAi, setFormatWithAi] = useState(readFormat);
  const [reformatting, setReformatting] = useState(false);
  const [saving, setSaving] = useState(false);
  const [success, setSuccess] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [choice, setChoice] = useState<AudioChoice>(null);
  const [categoryId, setCategoryId] = useState<number | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  const joined = lines.map((l) => l.text).join(" ");
  const { voiced, ready } = readiness(lines, clips);
  const categoryList = categories.data ?? [];

  const reformat = async (text: string) => {
    setReformatting(true);
    try {
      setScript(await reformatScriptForVault(authToken ?? "", text));
    } catch (err) {
      console.error("[VoiceLab] Reformatting failed:", err);
      setError(errorText(err, "Failed to reformat script"));
      // The switch says what the box holds: the plain text. Opening the dialog again does not retry.
      setFormatWithAi(false);
      storeFormat(false);
      setScript(text);
    } finally {
      setReformatting(false);
    }
  };

  useEffect(() => {
    if (!open) return;
    setError(null);
    setChoice(null);
    setCategoryId(null);
    setSuccess(false);
    void categories.refetch();
    if (readFormat()) void reformat(joined);
    else setScript(joined);
    return () => clearTimeout(closeTimer.current);
    // only when it opens
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  if (!open) return null;

  const close = () => {
    setScript("");
    setError(null);
    setChoice(null);
    setCategoryId(null);
    setSuccess(false);
    onClose();
  };

  const toggleFormat = () => {
    const next = !formatWithAi;
    setFormatWithAi(next);
    storeFormat(next);
    setError(null);
    if (next) void reformat(joined);
    else setScript(joined);
  };

  const needsChoice = musicLoaded && ready && choice === null;
  const needsCategory = categoryList.length > 0 && categoryId === null;

  const save = async (withMusic: boolean) => {
    setSaving(true);
    setError(null);
    try {
      let title = `VoiceLab Export ${new Date().toLocaleDateString()}`;
      if (authToken) title = await generateVaultTitle(authToken, script);
      await saveVaultEntry(
        { title, script, categoryId, ready },
        {
          createEntry: (input) => createEntry.mutateAsync(input),
          updateAudio: (id, path) => updateAudio.mutateAsync({ id, audioFilename: path }),
          deleteEntry: async (id) => {
            await deleteVaultEntry(id);
            await invalidateKeys(client, [queryKeys.vaultEntries]);
          },
          deleteVaultAudio,
          exportsRoot: getExportsPath,
          exists: (path) => fs.exists(path),
          mkdir: (path) => fs.mkdir(path, { recursive: true }),
          writeFile: (path, bytes) => fs.writeFile(path, bytes),
          mix: () => mixCurrent(withMusic),
        },
      );
      setSuccess(true);
      closeTimer.current = setTimeout(() => {
        close();
        setState({ status: { type: "success", text: "Saved to Vault successfully!" } });
      }, 1500);
    } catch (err) {
      console.error("[VoiceLab] Saving to the vault failed:", err);
      setError(errorText(err, "Failed to save to vault"));
    } finally {
      setSaving(false);
    }
  };

  const confirm = () => {
    if (!script.trim()) return setError("Script cannot be empty");
    if (needsChoice) return setError(CHOICE_ERROR);
    void save(choice === "with-music");
  };

  // Until the categories are known, an entry could be saved without the one the user would pick.
  const disabled = reformatting || saving || !script.trim() || needsChoice || needsCategory || categories.isPending;

  return (
    // Holds an edited (or reformatted) script: only its own buttons close it, never a stray Escape or press beside it.
    <DialogFrame label="Send to Vault" onClose={close} busy={saving} dismissible={false} className="modal-card stv">
        <div className="stv-head">
          <h2>Send to Vault</h2>
          <label className="stv-switch">
            <span>Format with AI</span>
            <button
              type="button"
              role="switch"
              aria-checked={formatWithAi}
              aria-label="Format with AI"
              disabled={reformatting}
              className={formatWithAi ? "switch switch--on" : "switch"}
              onClick={toggleFormat}
            >
              <span className="switch__knob" />
            </button>
          </label>
          <button type="button" className="vp-icon" aria-label="Close" disabled={saving} onClick={close}>
            <X size={18} />
          </button>
        </div>
        {success ? (
          <div className="stv-success">
            <CheckCircle2 size={40} />
            <h3>Saved to Vault!</h3>
            <p>Your script and audio have been saved successfully.</p>
          </div>
        ) : (
          <>
            <div className="stv-columns">
              <div className="stv-script">
                <div className="stv-label">
                  {formatWithAi ? "Formatted Script" : "Script"} <span className="stv-hint">(edit as needed)</span>
                </div>
                {reformatting ? (
                  <div className="stv-reformatting">
                    <span className="qv-spinner" aria-hidden="true" /> Reformatting script with Claude...
                  </div>
                ) : (
                  <textarea
                    className="input stv-textarea"
                    placeholder="Script will appear here..."
                    value={script}
                    onChange={(e) => setScript(e.target.value)}
                    onKeyDown={(e) => {
                      if (e.key === "Enter" && e.ctrlKey) {
                        e.preventDefault();
                        if (!disabled) confirm();
                      }
                    }}
                  />
                )}
              </div>
              <div className="stv-side">
                <div className="stv-label">Audio Export</div>
                <div className={ready ? "stv-ready" : "stv-incomplete"}>{ready ? "Audio Ready" : "Audio Incomplete"}</div>
                <div className="stv-count">{`${voiced}/${lines.length} lines generated`}</div>
                {ready && musicLoaded && (
                  <>
                    <p>Choose whether to include the music track:</p>
                    <div className="stv-choices">
                      {(
                        [
                          ["voice-only", "Voice Only"],
                          ["with-music", "With Music"],
                        ] as const
                      ).map(([value, label]) => (
                        <button
                          key={value}
                          type="button"
                          className={choice === value ? "stv-choice stv-choice--on" : "stv-choice"}
                          aria-pressed={choice === value}
                          onClick={() => setChoice(value)}
                        >
                          {label}
                        </button>
                      ))}
                    </div>
                  </>
                )}
                {ready && !musicLoaded && <p>Audio will be exported and saved with your vault entry.</p>}
                {!ready && (
                  <>
                    <p>Some lines are missing audio. The vault entry will be saved without audio.</p>
                    <p className="stv-hint">You can regenerate missing lines and export audio later.</p>
                  </>
                )}
                <div className="stv-label">Category</div>
                {categories.isPending ? (
                  <div className="stv-categories" aria-busy="true">
                    {[0, 1, 2].map((i) => (
                      <span key={i} className="skeleton stv-category__placeholder" />
                    ))}
                  </div>
                ) : categoryList.length === 0 ? (
                  <p className="stv-hint">No categories available. Create categories in Research first.</p>
                ) : (
                  <>
                    <div className="stv-categories">
                      {categoryList.map((c, i) => (
                        <button
                          key={c.id}
                          type="button"
                          aria-pressed={categoryId === c.id}
                          className={categoryId === c.id ? "stv-category stv-category--on" : "stv-category"}
                          onClick={() => setCategoryId((cur) => (cur === c.id ? null : c.id))}
                        >
                          <span className="stv-dot" style={{ background: categoryColor(c.color, i) }} />
                          {c.name}
                        </button>
                      ))}
                    </div>
                    {categoryId === null && <p className="stv-hint">Select a category to organize your vault entry</p>}
                  </>
                )}
              </div>
            </div>
            {error && (
              <div className="stv-error" role="alert">
                {error}
              </div>
            )}
            <div className="modal-actions stv-actions">
              {needsChoice ? (
                <span className="stv-warning">Please select Voice Only or With Music</span>
              ) : needsCategory ? (
                <span className="stv-warning">Please select a category</span>
              ) : null}
              <button type="button" className="btn btn--ghost" disabled={saving} onClick={close}>
                Cancel
              </button>
              <button type="button" className="btn btn--primary" disabled={disabled} onClick={confirm}>
                {saving ? "Saving..." : "Save to Vault"}
              </button>
            </div>
          </>
        )}
    </DialogFrame>
  );
}
