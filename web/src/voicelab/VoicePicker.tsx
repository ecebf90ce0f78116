import { Check, ChevronDown, ChevronRight, Pause, Pencil, Play, Plus, Trash2 } from "lucide-react";
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import {
  fetchSharedVoices,
  getElevenLabsVoice,
  getElevenLabsVoices,
  getVoiceLibraryCache,
  isVoiceLibraryCacheStale,
  saveVoiceLibraryCache,
  type VoiceInfo,
  type VoiceSettings,
} from "../data";
import { sliderValue } from "./audioMath";
import { selectVoice } from "./engine";
import { setState, useVoiceLab } from "./store";
import {
  accountSubtitle,
  DEFAULT_VOICES,
  FALLBACK_SELECTION,
  filterVoices,
  librarySubtitle,
  readCustomVoices,
  storeCustomVoices,
  voiceColor,
  voiceDisplayName,
  VOICE_MODELS,
  type CustomVoice,
  type LibraryVoice,
} from "./voices";

const log = (...args: unknown[]) => console.error("[VoiceLab]", ...args);
const LIBRARY_ROWS = 50;

function Avatar({ name }: { name: string }) {
  return (
    <span className="vp-avatar" style={{ background: voiceColor(name) }} aria-hidden="true">
      {name.charAt(0).toUpperCase()}
    </span>
  );
}

export function SettingSlider({
  label,
  value,
  min,
  max,
  step = 0.01,
  onChange,
}: {
  label: string;
  value: number;
  min: number;
  max: number;
  step?: number;
  onChange: (value: number) => void;
}) {
  const track = useRef<HTMLDivElement>(null);
  const fromPointer = (e: ReactPointerEvent) => {
    const rect = track.current?.getBoundingClientRect();
    if (!rect || rect.width === 0) return;
    onChange(sliderValue((e.clientX - rect.left) / rect.width, min, max, step));
  };
  const fraction = (value - min) / (max - min);
  return (
    <div className="vp-slider">
      <div className="vp-slider__label">
        <span>{label}</span>
        <span className="vp-slider__value">{value.toFixed(2)}</span>
      </div>
      <div
        ref={track}
        className="vp-slider__track"
        role="slider"
        aria-label={label}
        aria-valuemin={min}
        aria-valuemax={max}
        aria-valuenow={value}
        tabIndex={0}
        onPointerDown={(e) => {
          e.currentTarget.setPointerCapture?.(e.pointerId);
          fromPointer(e);
        }}
        onPointerMove={(e) => e.buttons === 1 && fromPointer(e)}
        onKeyDown={(e) => {
          if (e.key === "ArrowRight") onChange(Math.min(max, Math.round((value + step) * 1000) / 1000));
          if (e.key === "ArrowLeft") onChange(Math.max(min, Math.round((value - step) * 1000) / 1000));
        }}
      >
        <div className="vp-slider__fill" style={{ width: `${fraction * 100}%` }} />
        <div className="vp-slider__thumb" style={{ left: `${fraction * 100}%` }} />
      </div>
    </div>
  );
}

/** One preview at a time, at 0.7 volume; stopped when the panel goes away. */
function usePreview() {
  const [playingId, setPlayingId] = useState<string | null>(null);
  const audio = useRef<HTMLAudioElement | null>(null);
  const stop = () => {
    audio.current?.pause();
    audio.current = null;
    setPlayingId(null);
  };
  useEffect(() => () => audio.current?.pause(), []);
  const toggle = (voiceId: string, url: string | null | undefined) => {
    if (playingId === voiceId) return stop();
    stop();
    if (!url) return;
    const element = new Audio(url);
    element.volume = 0.7;
    element.onended = () => setPlayingId(null);
    audio.current = element;
    setPlayingId(voiceId);
    element.play().catch((err) => {
      log("Preview failed:", err);
      setPlayingId(null);
    });
  };
  return { playingId, toggle };
}

export function VoicePicker({
  authToken,
  onRegenerateAll,
  showRegenerate,
}: {
  authToken: string | null;
  onRegenerateAll: () => void;
  showRegenerate: boolean;
}) {
  const selection = useVoiceLab((s) => s.selection);
  const settings = useVoiceLab((s) => s.settings);
  const isGenerating = useVoiceLab((s) => s.isGenerating);
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [account, setAccount] = useState<VoiceInfo[]>([]);
  // The account's voices could not be loaded (offline, the relay down): said, with a way to ask again.
  const [accountFailed, setAccountFailed] = useState(false);
  const [accountAsks, setAccountAsks] = useState(0);
  const [custom, setCustom] = useState<CustomVoice[]>(readCustomVoices);
  const [cache, setCache] = useState<LibraryVoice[]>([]);
  const [results, setResults] = useState<LibraryVoice[]>([]);
  const [searching, setSearching] = useState(false);
  const [libraryOpen, setLibraryOpen] = useState(false);
  const [formOpen, setFormOpen] = useState(false);
  const [newId, setNewId] = useState("");
  const [newName, setNewName] = useState("");
  const [askName, setAskName] = useState(false);
  const [formMessage, setFormMessage] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [renaming, setRenaming] = useState<{ id: string; name: string } | null>(null);
  const preview = usePreview();

  // The shared library: the local cache, refreshed from the relay when a week old.
  useEffect(() => {
    if (!authToken) return;
    let alive = true;
    (async () => {
      try {
        const cached = (await getVoiceLibraryCache()) as LibraryVoice[];
        if (cached.length > 0) {
          if (alive) setCache(cached);
          if (!(await isVoiceLibraryCacheStale())) return;
        }
        const fetched = (await fetchSharedVoices(authToken, 1, 100)) as LibraryVoice[];
        if (alive) setCache(fetched);
        await saveVoiceLibraryCache(fetched);
      } catch (err) {
        log("Voice library load failed:", err);
      }
    })();
    return () => {
      alive = false;
    };
  }, [authToken]);

  useEffect(() => {
    if (!authToken) return;
    let alive = true;
    getElevenLabsVoices(authToken)
      .then((voices) => {
        if (!alive) return;
        setAccount(voices);
        setAccountFailed(false);
      })
      .catch((err) => {
        log("Account voices failed:", err);
        if (alive) setAccountFailed(true);
      });
    return () => {
      alive = false;
    };
  }, [authToken, accountAsks]);

  useEffect(() => {
    const q = search.trim();
    if (!q) {
      setResults([]);
      setSearching(false);
      return;
    }
    if (!authToken) return;
    setSearching(true);
    const timer = setTimeout(() => {
      fetchSharedVoices(authToken, 0, 50, q)
        .then((found) => setResults(found as LibraryVoice[]))
        .catch((err) => {
          log("Voice search failed:", err);
          setResults([]);
        })
        .finally(() => setSearching(false));
    }, 500);
    return () => clearTimeout(timer);
  }, [search, authToken]);

  const saveCustom = (list: CustomVoice[]) => {
    setCustom(list);
    storeCustomVoices(list);
  };

  const choose = (voiceId: string, name: string, ownerId?: string | null) => {
    selectVoice({ voice_id: voiceId, name, public_owner_id: ownerId ?? undefined });
    setOpen(false);
  };

  const addToMyVoices = (voiceId: string, name: string, ownerId?: string | null) => {
    if (custom.some((v) => v.voice_id === voiceId)) return;
    saveCustom([...custom, { voice_id: voiceId, name, custom: true, ...(ownerId ? { public_owner_id: ownerId } : {}) }]);
    selectVoice({ voice_id: voiceId, name, public_owner_id: ownerId ?? undefined });
  };

  const toggleForm = () => {
    setFormOpen((o) => !o);
    setFormMessage(null);
    setNewId("");
    setNewName("");
    setAskName(false);
  };

  const addCustomVoice = async () => {
    const id = newId.trim();
    if (!id) return setFormMessage("Please enter a voice ID");
    if (DEFAULT_VOICES.some((v) => v.voice_id === id) || custom.some((v) => v.voice_id === id)) {
      return setFormMessage("This voice is already in your list");
    }
    setAdding(true);
    setFormMessage(null);
    let name: string | null = null;
    if (authToken) {
      try {
        name = (await getElevenLabsVoice(authToken, id)).name || null;
      } catch (err) {
        log("Voice name lookup failed:", err);
      }
    }
    name = name ?? (newName.trim() || null);
    if (name) {
      saveCustom([...custom, { voice_id: id, name, custom: true }]);
      setNewId("");
      setNewName("");
      setAskName(false);
      setFormOpen(false);
      selectVoice({ voice_id: id, name });
    } else {
      setAskName(true);
      setFormMessage("Could not fetch voice name. Please enter a name manually.");
    }
    setAdding(false);
  };

  const removeCustomVoice = (voiceId: string) => {
    saveCustom(custom.filter((v) => v.voice_id !== voiceId));
    if (selection.voice_id === voiceId) selectVoice(FALLBACK_SELECTION);
  };

  const renameCustomVoice = (voiceId: string, name: string) => {
    if (!name.trim()) return;
    saveCustom(custom.map((v) => (v.voice_id === voiceId ? { ...v, name: name.trim() } : v)));
    setRenaming(null);
  };

  const setSetting = <K extends keyof VoiceSettings>(key: K, value: VoiceSettings[K]) =>
    setState((s) => ({ settings: { ...s.settings, [key]: value } }));

  const lists = filterVoices(search, { account, custom, cache, results });
  const searchingText = search.trim() !== "";
  const previewUrlOf = (voiceId: string) => cache.find((v) => v.voice_id === voiceId)?.preview_url;
  const inMyVoices = (voiceId: string) => custom.some((v) => v.voice_id === voiceId);
  const showMyVoices = !searchingText || lists.account.length > 0 || lists.custom.length > 0;
  const nothing =
    lists.account.length + lists.custom.length + lists.builtIn.length + lists.library.length === 0 && !searching;

  const PreviewButton = ({ id, url }: { id: string; url: string | null | undefined }) =>
    url ? (
      <button
        type="button"
        className="vp-icon"
        title="Preview voice"
        aria-label="Preview voice"
        onClick={(e) => {
          e.stopPropagation();
          preview.toggle(id, url);
        }}
      >
        {preview.playingId === id ? <Pause size={14} /> : <Play size={14} />}
      </button>
    ) : null;

  const AddButton = ({ id, name, owner }: { id: string; name: string; owner?: string | null }) =>
    inMyVoices(id) ? (
      <Check size={14} className="vp-tick" aria-label="In My Voices" />
    ) : (
      <button
        type="button"
        className="vp-add"
        onClick={(e) => {
          e.stopPropagation();
          addToMyVoices(id, name, owner);
        }}
      >
        Add to My Voices
      </button>
    );

  return (
    <section className={open ? "vp vp--open" : "vp"} aria-label="Voice Settings">
      <button type="button" className="vp-header" onClick={() => setOpen((o) => !o)} aria-expanded={open}>
        {open ? <ChevronDown size={16} /> : <ChevronRight size={16} />}
        <span>Voice Settings</span>
        <span className="vp-header__voice">{voiceDisplayName(selection.voice_id, custom, cache)}</span>
      </button>
      {open && (
        <div className="vp-body">
          <label className="vp-label" htmlFor="vp-search">
            Voice
          </label>
          <input
            id="vp-search"
            className="input"
            placeholder="Search voices..."
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          <div className="vp-list">
            {showMyVoices && (
              <div className="vp-section">
                <div className="vp-section__title">
                  <span>My Voices</span>
                  <button type="button" className="vp-icon" title="Add custom voice by ID" aria-label="Add custom voice by ID" onClick={toggleForm}>
                    <Plus size={14} />
                  </button>
                </div>
                {formOpen && (
                  <div className="vp-form">
                    <input className="input" placeholder="Enter ElevenLabs Voice ID" value={newId} onChange={(e) => setNewId(e.target.value)} />
                    {askName && (
                      <input className="input" placeholder="Enter voice name" value={newName} onChange={(e) => setNewName(e.target.value)} />
                    )}
                    {formMessage && <p className="vp-form__message">{formMessage}</p>}
                    <button type="button" className="btn btn--primary" disabled={adding} onClick={() => void addCustomVoice()}>
                      {adding ? "Adding..." : "Add Voice"}
                    </button>
                  </div>
                )}
                {lists.account.map((v) => (
                  <div key={v.voice_id} role="button" tabIndex={0} className={rowClass(selection.voice_id === v.voice_id)} onClick={() => choose(v.voice_id, v.name)}>
                    <Avatar name={v.name} />
                    <span className="vp-row__text">
                      <span className="vp-row__name">
                        {v.name} <span className="vp-badge">Premium</span>
                      </span>
                      <span className="vp-row__sub">{accountSubtitle(v)}</span>
                    </span>
                    <PreviewButton id={v.voice_id} url={v.preview_url} />
                  </div>
                ))}
                {lists.custom.map((v) => (
                  <div
                    key={v.voice_id}
                    role="button"
                    tabIndex={0}
                    className={rowClass(selection.voice_id === v.voice_id)}
                    onClick={() => renaming?.id !== v.voice_id && choose(v.voice_id, v.name, v.public_owner_id)}
                  >
                    <Avatar name={v.name} />
                    <span className="vp-row__text">
                      {renaming?.id === v.voice_id ? (
                        <input
                          className="input vp-rename"
                          autoFocus
                          value={renaming.name}
                          onClick={(e) => e.stopPropagation()}
                          onChange={(e) => setRenaming({ id: v.voice_id, name: e.target.value })}
                          onBlur={() => renameCustomVoice(v.voice_id, renaming.name)}
                          onKeyDown={(e) => {
                            if (e.key === "Enter") renameCustomVoice(v.voice_id, renaming.name);
                            if (e.key === "Escape") setRenaming(null);
                          }}
                        />
                      ) : (
                        <span className="vp-row__name">{v.name}</span>
                      )}
                      <span className="vp-row__sub">My Voice</span>
                    </span>
                    <button
                      type="button"
                      className="vp-icon"
                      title="Rename"
                      aria-label="Rename"
                      onClick={(e) => {
                        e.stopPropagation();
                        setRenaming({ id: v.voice_id, name: v.name });
                      }}
                    >
                      <Pencil size={14} />
                    </button>
                    <PreviewButton id={v.voice_id} url={previewUrlOf(v.voice_id)} />
                    <button
                      type="button"
                      className="vp-icon"
                      title="Remove"
                      aria-label="Remove"
                      onClick={(e) => {
                        e.stopPropagation();
                        removeCustomVoice(v.voice_id);
                      }}
                    >
                      <Trash2 size={14} />
                    </button>
                  </div>
                ))}
                {accountFailed ? (
                  <div className="vp-empty vp-failed" role="alert">
                    <span>Your voices could not be loaded.</span>
                    <button type="button" className="btn btn--outline" onClick={() => setAccountAsks((n) => n + 1)}>
                      Try again
                    </button>
                  </div>
                ) : (
                  lists.account.length === 0 &&
                  lists.custom.length === 0 &&
                  !formOpen && <p className="vp-empty">{searchingText ? "No matching voices" : "No custom voices yet"}</p>
                )}
              </div>
            )}
            {lists.builtIn.length > 0 && (
              <div className="vp-section">
                <div className="vp-section__title">Default Voices</div>
                {lists.builtIn.map((v) => (
                  <div key={v.voice_id} role="button" tabIndex={0} className={rowClass(selection.voice_id === v.voice_id)} onClick={() => choose(v.voice_id, v.name)}>
                    <Avatar name={v.name} />
                    <span className="vp-row__text">
                      <span className="vp-row__name">{v.name}</span>
                      <span className="vp-row__sub">Default Voice</span>
                    </span>
                    <PreviewButton id={v.voice_id} url={previewUrlOf(v.voice_id)} />
                    <AddButton id={v.voice_id} name={v.name} />
                  </div>
                ))}
              </div>
            )}
            {cache.length > 0 && (
              <div className="vp-section">
                <button type="button" className="vp-section__title vp-section__toggle" onClick={() => setLibraryOpen((o) => !o)}>
                  {libraryOpen ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
                  {`Voice Library (${cache.length})`}
                </button>
                {libraryOpen && (
                  <>
                    {lists.library.slice(0, LIBRARY_ROWS).map((v) => (
                      <div
                        key={v.voice_id}
                        role="button"
                        tabIndex={0}
                        className={rowClass(selection.voice_id === v.voice_id)}
                        onClick={() => choose(v.voice_id, v.name, v.public_owner_id)}
                      >
                        <Avatar name={v.name} />
                        <span className="vp-row__text">
                          <span className="vp-row__name">{v.name}</span>
                          <span className="vp-row__sub">{librarySubtitle(v)}</span>
                        </span>
                        <PreviewButton id={v.voice_id} url={v.preview_url} />
                        <AddButton id={v.voice_id} name={v.name} owner={v.public_owner_id} />
                      </div>
                    ))}
                    {lists.library.length === 0 && (
                      <p className="vp-empty">
                        {searching ? "Searching..." : searchingText ? "No matching voices in library" : "No voices in library"}
                      </p>
                    )}
                    {lists.library.length > LIBRARY_ROWS && (
                      <p className="vp-empty">{`Showing ${LIBRARY_ROWS} of ${lists.library.length} voices. Refine your search.`}</p>
                    )}
                  </>
                )}
              </div>
            )}
            {nothing && <p className="vp-empty">{`No voices found matching "${search}"`}</p>}
          </div>
          <p className="vp-selected">Selected: {voiceDisplayName(selection.voice_id, custom, cache)}</p>
          <label className="vp-label" htmlFor="vp-model">
            Model
          </label>
          <select id="vp-model" className="input" value={settings.model_id} onChange={(e) => setSetting("model_id", e.target.value)}>
            {VOICE_MODELS.map((m) => (
              <option key={m.id} value={m.id}>
                {m.label}
              </option>
            ))}
          </select>
          <SettingSlider label="Speed" value={settings.speed} min={0.7} max={1.2} onChange={(v) => setSetting("speed", v)} />
          <SettingSlider label="Stability" value={settings.stability} min={0} max={1} onChange={(v) => setSetting("stability", v)} />
          <SettingSlider label="Similarity Boost" value={settings.similarity_boost} min={0} max={1} onChange={(v) => setSetting("similarity_boost", v)} />
          <SettingSlider label="Style Exaggeration" value={settings.style} min={0} max={1} onChange={(v) => setSetting("style", v)} />
          <div className="vp-switch-row">
            <span>Speaker Boost</span>
            <button
              type="button"
              role="switch"
              aria-checked={settings.use_speaker_boost}
              aria-label="Speaker Boost"
              className={settings.use_speaker_boost ? "switch switch--on" : "switch"}
              onClick={() => setSetting("use_speaker_boost", !settings.use_speaker_boost)}
            >
              <span className="switch__knob" />
            </button>
          </div>
          {showRegenerate && (
            <button type="button" className="btn btn--primary btn--block" disabled={isGenerating} onClick={onRegenerateAll}>
              Regenerate All with New Settings
            </button>
          )}
        </div>
      )}
    </section>
  );
}

const rowClass = (selected: boolean) => (selected ? "vp-row vp-row--selected" : "vp-row");
