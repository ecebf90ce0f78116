import { Check, GripVertical, Loader2, Play, Plus, RefreshCw, Trash2, X, type LucideIcon } from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode, type RefObject } from "react";
import { useAuth } from "../shell/auth/AuthProvider";
import { useVoiceLabProgress } from "../shell/progress/VoiceLabProgressProvider";
import { whenIdle } from "../shell/idle";
import { canWatchView, watchView } from "../shell/widgets/watchView";
import {
  addLine,
  bindPage,
  closePage,
  continueLastSession,
  deleteLine,
  editLineText,
  generateAllLines,
  hydrate,
  moveLine,
  playLine,
  regenerateAllLines,
  regenerateLine,
  saveSessionLines,
  setPageOpen,
  startNewScript,
  takeAutosaveSkip,
} from "./engine";
import { isMemoryOnly, readiness, runProgress, type VoiceLabLine } from "./lines";
import { playFrom, togglePlayback } from "./player";
import { SendToVaultDialog } from "./SendToVaultDialog";
import { getState, setState, subscribe, useVoiceLab } from "./store";
import { isTextTarget, TimelineEditor } from "./TimelineEditor";
import { VoicePicker } from "./VoicePicker";
import { DEFAULT_VOICE_SETTINGS } from "./voices";
import "./voicelab.css";

export const SCRIPT_KEY = "voicelab_script";

function takeHandedScript(): string | null {
  try {
    const text = sessionStorage.getItem(SCRIPT_KEY);
    if (text !== null) sessionStorage.removeItem(SCRIPT_KEY);
    return text;
  } catch {
    return null;
  }
}

function Banners() {
  const status = useVoiceLab((s) => s.status);
  const pageError = useVoiceLab((s) => s.pageError);
  return (
    <>
      {status && (
        <div className={status.type === "error" ? "vl-banner vl-banner--error" : "vl-banner vl-banner--success"} role="status">
          {status.text}
        </div>
      )}
      {pageError && (
        <div className="vl-banner vl-banner--error" role="alert">
          {pageError}
        </div>
      )}
    </>
  );
}

// Where the style sheet sizes text boxes to their content (up to their 120 px cap), the rows need no
// measuring: their boxes are laid out with the page, and rows out of view are not laid out at all.
const boxesGrowByThemselves = () => typeof CSS !== "undefined" && typeof CSS.supports === "function" && CSS.supports("field-sizing", "content");

/**
 * Grows every row's text box with its content, up to 120 px. All boxes are reset first and measured
 * after, so a list of many rows is laid out once rather than once per row.
 */
function useGrowingBoxes(boxes: RefObject<(HTMLTextAreaElement | null)[]>, texts: string) {
  useLayoutEffect(() => {
    if (boxesGrowByThemselves()) return;
    const els = boxes.current.filter((el): el is HTMLTextAreaElement => el !== null);
    for (const el of els) el.style.height = "auto";
    const heights = els.map((el) => el.scrollHeight);
    els.forEach((el, i) => (el.style.height = `${Math.min(120, heights[i])}px`));
  }, [boxes, texts]);
}

function LineText({ line, position, box }: { line: VoiceLabLine; position: number; box: (el: HTMLTextAreaElement | null) => void }) {
  return (
    <textarea
      ref={box}
      rows={1}
      className="vl-row__text"
      placeholder="Enter text for this line..."
      aria-label={`Line ${position + 1}`}
      value={line.text}
      disabled={line.isGenerating}
      onChange={(e) => editLineText(position, e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter" && !e.shiftKey) {
          e.preventDefault();
          void regenerateLine(position);
        }
      }}
    />
  );
}

/** The row list's drag of a handle; the same functions for every row and every render. */
interface RowDrag {
  start: (e: ReactPointerEvent, position: number) => void;
  move: (e: ReactPointerEvent) => void;
  end: () => void;
}

interface LineRowProps {
  line: VoiceLabLine;
  position: number;
  playing: boolean;
  dragged: boolean;
  target: boolean;
  rows: RefObject<(HTMLDivElement | null)[]>;
  boxes: RefObject<(HTMLTextAreaElement | null)[]>;
  drag: RowDrag;
  /** Drawn, or for now only held in place until it comes into view (see useDrawnRows). */
  drawn: boolean;
  seen: (id: string) => void;
}

// The rows' icons are drawn once, as symbols of one hidden sprite, and each row places them with
// <use>: a hundred rows then hold two elements per icon instead of a whole icon each.
const ROW_ICONS = { grip: GripVertical, loader: Loader2, bad: X, good: Check, play: Play, regenerate: RefreshCw, delete: Trash2 } satisfies Record<string, LucideIcon>;
type RowIconName = keyof typeof ROW_ICONS;

function RowIconSprite() {
  return (
    <svg className="vl-sprite" width="0" height="0" aria-hidden="true" focusable="false">
      {(Object.keys(ROW_ICONS) as RowIconName[]).map((name) => {
        const Icon = ROW_ICONS[name];
        return (
          <symbol key={name} id={`vl-icon-${name}`} viewBox="0 0 24 24">
            <Icon size={24} />
          </symbol>
        );
      })}
    </svg>
  );
}

function RowIcon({ name, size, className }: { name: RowIconName; size: number; className?: string }) {
  return (
    <svg className={className ? `vl-glyph ${className}` : "vl-glyph"} width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" data-icon={name}>
      <use href={`#vl-icon-${name}`} />
    </svg>
  );
}

function RowAction({ label, disabled, onClick, children }: { label: string; disabled: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" className="vl-icon" title={label} aria-label={label} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}

// What a row shows of its line: a decoded file's waveform or duration does not draw the row again.
const ROW_FIELDS = ["id", "text", "audioPath", "isGenerating", "isPlaying", "error"] as const;
const sameRow = (a: LineRowProps, b: LineRowProps) =>
  (Object.keys(a) as (keyof LineRowProps)[]).every((key) =>
    key === "line" ? ROW_FIELDS.every((field) => a.line[field] === b.line[field]) : a[key] === b[key],
  );

/** A row not drawn yet: as tall as a one-line row, and drawn as soon as it comes into view. */
function PendingRow({ rowRef, onSeen }: { rowRef: (el: HTMLDivElement | null) => void; onSeen: () => void }) {
  const el = useRef<HTMLDivElement | null>(null);
  useEffect(() => (el.current ? watchView(el.current, (shown) => shown && onSeen()) : undefined), [onSeen]);
  const ref = useCallback(
    (node: HTMLDivElement | null) => {
      el.current = node;
      rowRef(node);
    },
    [rowRef],
  );
  return (
    <div ref={ref} className="vl-row vl-row--pending" aria-hidden="true">
      <span className="vl-row__text" />
    </div>
  );
}

/** One line's row; a row whose line, place and flags did not change is not rendered again. */
const LineRow = memo(function LineRow({ line, position, playing, dragged, target, rows, boxes, drag, drawn, seen }: LineRowProps) {
  const row = useCallback((el: HTMLDivElement | null) => void (rows.current[position] = el), [rows, position]);
  const box = useCallback((el: HTMLTextAreaElement | null) => void (boxes.current[position] = el), [boxes, position]);
  const onSeen = useCallback(() => seen(line.id), [seen, line.id]);
  if (!drawn) return <PendingRow rowRef={row} onSeen={onSeen} />;
  const classes = ["vl-row"];
  if (dragged) classes.push("vl-row--dragged");
  if (target) classes.push("vl-row--target");
  return (
    <div ref={row} className={classes.join(" ")} data-testid="voicelab-line">
      <button
        type="button"
        className="vl-row__handle"
        title="Drag to reorder"
        aria-label="Drag to reorder"
        disabled={line.isGenerating || line.isPlaying}
        onPointerDown={(e) => drag.start(e, position)}
        onPointerMove={drag.move}
        onPointerUp={drag.end}
      >
        <RowIcon name="grip" size={16} />
      </button>
      <span className="vl-row__number">{position + 1}</span>
      <div className="vl-row__main">
        <LineText line={line} position={position} box={box} />
        {line.error && <div className="vl-row__error">{line.error}</div>}
        {playing && <div className="vl-row__playing">Playing...</div>}
      </div>
      <span className="vl-row__status" aria-label={line.isGenerating ? "Generating" : line.error ? "Failed" : line.audioPath ? "Ready" : "No audio"}>
        {line.isGenerating ? (
          <RowIcon name="loader" size={16} className="vl-spin" />
        ) : line.error ? (
          <RowIcon name="bad" size={16} className="vl-bad" />
        ) : line.audioPath ? (
          <RowIcon name="good" size={16} className="vl-good" />
        ) : null}
      </span>
      <RowAction label="Play" disabled={!line.audioPath || isMemoryOnly(line) || line.isGenerating || line.isPlaying} onClick={() => void playLine(position)}>
        <RowIcon name="play" size={15} />
      </RowAction>
      <RowAction label="Regenerate" disabled={line.isGenerating || !line.text.trim()} onClick={() => void regenerateLine(position)}>
        <RowIcon name="regenerate" size={15} />
      </RowAction>
      <RowAction label="Delete line" disabled={line.isGenerating || line.isPlaying} onClick={() => deleteLine(position)}>
        <RowIcon name="delete" size={15} />
      </RowAction>
    </div>
  );
}, sameRow);

// A long session's rows are not all drawn as the editor opens, which would hold up its first lines and
// their audio: the first ROWS_AT_ONCE are, any other as it comes into view, and the rest a few at a
// time while the page is idle, so that soon every row is there for the keyboard, search and drags.
const ROWS_AT_ONCE = 16;
const ROWS_PER_IDLE = 8;
const ROW_IDLE_WAIT_MS = 2000;

/**
 * Which rows are drawn: those from the top up to a count that grows while the page is idle (all of
 * them once it has caught up), and those seen in view; `key` changes whenever more are drawn.
 */
function useDrawnRows(lines: VoiceLabLine[]) {
  const [upTo, setUpTo] = useState(() => (canWatchView() ? ROWS_AT_ONCE : Infinity));
  const [seenIds, setSeenIds] = useState<ReadonlySet<string>>(() => new Set());
  const count = lines.length;
  useEffect(() => {
    if (upTo >= count) return;
    return whenIdle(() => setUpTo((n) => (n + ROWS_PER_IDLE >= count ? Infinity : n + ROWS_PER_IDLE)), ROW_IDLE_WAIT_MS);
  }, [upTo, count]);
  const seen = useCallback((id: string) => setSeenIds((ids) => (ids.has(id) ? ids : new Set(ids).add(id))), []);
  return {
    isDrawn: (line: VoiceLabLine, position: number) => position < upTo || seenIds.has(line.id),
    seen,
    key: `${Math.min(upTo, count)}/${seenIds.size}`,
  };
}

const LineRows = memo(function LineRows() {
  const lines = useVoiceLab((s) => s.lines);
  const currentLineId = useVoiceLab((s) => s.currentLineId);
  const [drag, setDragState] = useState<{ from: number; to: number } | null>(null);
  const dragNow = useRef(drag);
  const rows = useRef<(HTMLDivElement | null)[]>([]);
  const boxes = useRef<(HTMLTextAreaElement | null)[]>([]);
  boxes.current.length = lines.length;
  const drawn = useDrawnRows(lines);
  useGrowingBoxes(boxes, `${drawn.key}\u0000${lines.map((l) => l.text).join("\u0000")}`);

  useEffect(() => {
    if (!currentLineId) return;
    const index = getState().lines.findIndex((l) => l.id === currentLineId);
    rows.current[index]?.scrollIntoView?.({ block: "center" });
  }, [currentLineId]);

  const rowDrag = useMemo<RowDrag>(() => {
    const setDrag = (next: { from: number; to: number } | null) => {
      dragNow.current = next;
      setDragState(next);
    };
    const targetAt = (clientY: number) => {
      const count = getState().lines.length;
      const found = rows.current.findIndex((el) => {
        if (!el) return false;
        const r = el.getBoundingClientRect();
        return r.top + r.height / 2 > clientY;
      });
      const target = found < 0 ? count : found;
      return Math.min(Math.max(0, target), count - 1);
    };
    return {
      start: (e, position) => {
        e.preventDefault();
        e.currentTarget.setPointerCapture?.(e.pointerId);
        setDrag({ from: position, to: position });
        document.body.classList.add("vl-dragging");
      },
      move: (e) => {
        const d = dragNow.current;
        if (d) setDrag({ ...d, to: targetAt(e.clientY) });
      },
      end: () => {
        const d = dragNow.current;
        if (d && d.to !== d.from) moveLine(d.from, d.to);
        setDrag(null);
        document.body.classList.remove("vl-dragging");
      },
    };
  }, []);

  return (
    <div className="vl-rows">
      <RowIconSprite />
      {lines.map((line, position) => (
        <LineRow
          key={line.id}
          line={line}
          position={position}
          playing={line.isPlaying || line.id === currentLineId}
          dragged={drag?.from === position}
          target={!!drag && drag.to === position && drag.from !== position}
          rows={rows}
          boxes={boxes}
          drag={rowDrag}
          drawn={drawn.isDrawn(line, position)}
          seen={drawn.seen}
        />
      ))}
      <button type="button" className="btn btn--ghost vl-add" onClick={addLine}>
        <Plus size={15} /> Add New Line
      </button>
    </div>
  );
});

// The page re-renders as lines change (the ready count); the picker and the timeline only when their
// own props or store values change.
const Picker = memo(VoicePicker);
const regenerateAll = () => void regenerateAllLines();
const playAfterScroll = () => void setTimeout(() => playFrom(getState().playhead), 50);

/** Saves the session 500 ms after the last change of what it stores (never an empty list). */
function useAutosave(enabled: boolean) {
  useEffect(() => {
    if (!enabled) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let last = getState();
    const unsubscribe = subscribe(() => {
      const s = getState();
      const changed =
        s.lines !== last.lines ||
        s.sessionId !== last.sessionId ||
        s.voiceVolume !== last.voiceVolume ||
        s.musicFilePath !== last.musicFilePath ||
        s.musicVolumeDb !== last.musicVolumeDb ||
        s.musicStartTime !== last.musicStartTime;
      last = s;
      if (!changed) return;
      if (takeAutosaveSkip()) return;
      clearTimeout(timer);
      timer = setTimeout(() => {
        if (getState().lines.length > 0) void saveSessionLines();
      }, 500);
    });
    return () => {
      clearTimeout(timer);
      unsubscribe();
    };
  }, [enabled]);
}

export function VoiceLab() {
  const { session } = useAuth();
  const progress = useVoiceLabProgress();
  const authToken = session?.access_token ?? null;
  const tokenRef = useRef(authToken);
  tokenRef.current = authToken;
  bindPage(() => tokenRef.current, progress);

  const lines = useVoiceLab((s) => s.lines);
  const scriptText = useVoiceLab((s) => s.scriptText);
  const isGenerating = useVoiceLab((s) => s.isGenerating);
  const runLineIds = useVoiceLab((s) => s.runLineIds);
  const everUsed = useVoiceLab((s) => s.everUsed);
  const settings = useVoiceLab((s) => s.settings);
  const snapshot = useVoiceLab((s) => s.settingsSnapshot);
  // Read off the lines, as the run's progress is, so the header and the progress always agree.
  const readyCount = useVoiceLab((s) => readiness(s.lines, s.buffers).voiced);
  const [ready, setReady] = useState(() => getState().lines.length > 0);
  const [vaultOpen, setVaultOpen] = useState(false);
  const [topShare, setTopShare] = useState(60);

  useEffect(() => {
    setPageOpen(true);
    // Voice settings start from their defaults on every visit.
    setState({ settings: DEFAULT_VOICE_SETTINGS });
    let alive = true;
    void hydrate(progress, takeHandedScript()).finally(() => alive && setReady(true));
    return () => {
      alive = false;
      setPageOpen(false);
      closePage();
    };
    // once per visit
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useAutosave(ready);

  // Space plays and pauses the timeline anywhere but in text fields.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.code !== "Space" || isTextTarget(e.target)) return;
      if ((e.target as HTMLElement | null)?.closest?.("button, [role=switch], [role=slider]")) return;
      e.preventDefault();
      togglePlayback();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  if (!ready) return <div className="vl-page" />;

  const showEditor = lines.length > 0 || progress.activeSession !== null || progress.isGenerating;
  const run = runProgress(lines, runLineIds);
  // A run on, or a line being voiced again: the vault waits for every line.
  const voicing = isGenerating || lines.some((l) => l.isGenerating);
  const settingsChanged = lines.length > 0 && snapshot !== null && JSON.stringify(settings) !== snapshot;

  const openSendToVault = () => {
    if (!authToken) return setState({ status: { type: "error", text: "Please log in to use this feature." } });
    if (!lines.map((l) => l.text).join(" ").trim()) return setState({ status: { type: "error", text: "No script text to send to vault." } });
    setVaultOpen(true);
  };

  // The picker keeps its place (the same key inside the page's first box in both views), so
  // going from the entry to the editor keeps it mounted: no second load of the voice lists.
  const picker = <Picker key="picker" authToken={authToken} onRegenerateAll={regenerateAll} showRegenerate={settingsChanged} />;

  if (!showEditor) {
    return (
      <div className="vl-page vl-entry">
        <div className="vl-entry__body">
          <div className="vl-head">
            <h1>VoiceLab</h1>
            {everUsed && (
              <button type="button" className="btn btn--outline" onClick={() => void continueLastSession()}>
                Continue Last Session
              </button>
            )}
          </div>
          <Banners />
          {picker}
          <label className="vl-label" htmlFor="vl-script">
            Your Script
          </label>
          <textarea
            id="vl-script"
            className="input vl-script"
            placeholder="Paste your script here. Each sentence will become a separate audio line that you can edit and regenerate individually."
            value={scriptText}
            onChange={(e) => setState({ scriptText: e.target.value })}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.shiftKey) {
                e.preventDefault();
                // A blank script or a signed-out user gets generation's own message, not silence.
                if (!isGenerating) void generateAllLines();
              }
            }}
          />
          <button
            type="button"
            className="btn btn--primary vl-generate"
            disabled={scriptText === "" || !authToken || isGenerating}
            onClick={() => void generateAllLines()}
          >
            {isGenerating ? "Generating..." : "Generate All"}
          </button>
        </div>
      </div>
    );
  }

  const startDividerDrag = (e: ReactPointerEvent) => {
    const startY = e.clientY;
    const startShare = topShare;
    const move = (ev: PointerEvent) => {
      const share = startShare + ((ev.clientY - startY) / (window.innerHeight - 100)) * 100;
      setTopShare(Math.min(80, Math.max(20, share)));
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  return (
    <div className="vl-page vl-editor">
      <div className="vl-top" style={{ height: `${topShare}%` }}>
        <div className="vl-head">
          <h1>VoiceLab</h1>
          <span className="vl-ready">{`${readyCount}/${lines.length} lines ready`}</span>
          <div className="vl-actions">
            <button type="button" className="btn btn--outline" disabled={isGenerating || lines.length === 0} onClick={() => void regenerateAllLines()}>
              Regenerate All
            </button>
            <button type="button" className="btn btn--ghost" onClick={() => void startNewScript()}>
              New Script
            </button>
            <button type="button" className="btn btn--primary" disabled={lines.length === 0 || voicing} onClick={openSendToVault}>
              Send to Vault
            </button>
          </div>
        </div>
        {picker}
        {isGenerating && (
          <div className="vl-progress">
            <div className="vl-progress__text">
              <span>{`Generating line ${Math.min(run.finished + 1, run.total)} of ${run.total}...`}</span>
              <span>{`${run.finished}/${run.total} complete`}</span>
            </div>
            <div className="vl-progress__bar">
              <div style={{ width: `${run.total ? (run.finished / run.total) * 100 : 0}%` }} />
            </div>
          </div>
        )}
        <Banners />
        <LineRows />
      </div>
      <div className="vl-divider" role="separator" aria-orientation="horizontal" onPointerDown={startDividerDrag} />
      <div className="vl-bottom">
        <TimelineEditor onScrollComplete={playAfterScroll} />
      </div>
      <SendToVaultDialog open={vaultOpen} authToken={authToken} onClose={() => setVaultOpen(false)} />
    </div>
  );
}

export default VoiceLab;
