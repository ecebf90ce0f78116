import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from "react";
import { useLocation } from "react-router-dom";
import { useToast } from "../toast/ToastProvider";
import "./scrapeProgress.css";

export const VOICELAB_ROUTE = "/voicelab";

/** The progress provider's copy of a run's session, enough to rebuild the page's lines. */
export interface VoiceLabSessionCopy<Line = Record<string, unknown>> {
  sessionId: string;
  lines: Line[];
  voiceVolume: number;
  musicFilePath: string | null;
  musicVolumeDb: number;
  musicStartTime: number;
}

export interface VoiceLabProgressValue {
  progress: { current: number; total: number } | null;
  isGenerating: boolean;
  activeSession: VoiceLabSessionCopy | null;
  startGeneration(total: number, session: VoiceLabSessionCopy): void;
  updateProgress(current: number): void;
  updateLine(index: number, fields: Record<string, unknown>): void;
  /** The run's end; `failed` lines of it got no new audio. */
  completeGeneration(failed?: number): void;
  cancelGeneration(): void;
  clearSession(): void;
}

const VoiceLabProgressContext = createContext<VoiceLabProgressValue | null>(null);

/**
 * A VoiceLab generation outlives its page: the page reports here, and while the user is elsewhere
 * this shows how far the run got and announces its end.
 */
export function VoiceLabProgressProvider({ children }: { children: ReactNode }) {
  const { showToast } = useToast();
  const { pathname } = useLocation();
  const onVoiceLab = useRef(pathname === VOICELAB_ROUTE);
  onVoiceLab.current = pathname === VOICELAB_ROUTE;
  const [progress, setProgress] = useState<{ current: number; total: number } | null>(null);
  const [isGenerating, setGenerating] = useState(false);
  const [activeSession, setActiveSession] = useState<VoiceLabSessionCopy | null>(null);
  const total = useRef(0);

  const startGeneration = useCallback((count: number, session: VoiceLabSessionCopy) => {
    if (count <= 0) return;
    total.current = count;
    setProgress({ current: 0, total: count });
    setGenerating(true);
    setActiveSession(session);
  }, []);

  const updateProgress = useCallback((current: number) => {
    setProgress((p) => (p ? { ...p, current } : p));
  }, []);

  const updateLine = useCallback((index: number, fields: Record<string, unknown>) => {
    setActiveSession((s) =>
      s ? { ...s, lines: s.lines.map((line, i) => (i === index ? { ...line, ...fields } : line)) } : s,
    );
  }, []);

  const completeGeneration = useCallback(
    (failed = 0) => {
      const count = total.current;
      total.current = 0;
      setProgress(null);
      setGenerating(false);
      if (onVoiceLab.current || count <= 0) return;
      if (failed > 0) showToast(`Generation finished — ${failed} of ${count} lines failed`, "error");
      else showToast(`Generation complete — ${count} lines ready`, "success");
    },
    [showToast],
  );

  const cancelGeneration = useCallback(() => {
    total.current = 0;
    setProgress(null);
    setGenerating(false);
    setActiveSession(null);
  }, []);

  const clearSession = useCallback(() => setActiveSession(null), []);

  const value = useMemo<VoiceLabProgressValue>(
    () => ({
      progress,
      isGenerating,
      activeSession,
      startGeneration,
      updateProgress,
      updateLine,
      completeGeneration,
      cancelGeneration,
      clearSession,
    }),
    [progress, isGenerating, activeSession, startGeneration, updateProgress, updateLine, completeGeneration, cancelGeneration, clearSession],
  );

  const showIndicator = isGenerating && progress !== null && progress.total > 0 && pathname !== VOICELAB_ROUTE;
  return (
    <VoiceLabProgressContext.Provider value={value}>
      {children}
      {showIndicator && (
        <div className="scrape-notice" role="status" data-testid="voicelab-progress">
          <span className="scrape-notice__ring" aria-hidden="true" />
          <span>
            Generating {progress.current}/{progress.total} lines...
          </span>
        </div>
      )}
    </VoiceLabProgressContext.Provider>
  );
}

export function useVoiceLabProgress(): VoiceLabProgressValue {
  const value = useContext(VoiceLabProgressContext);
  if (!value) throw new Error("useVoiceLabProgress must be used within a VoiceLabProgressProvider");
  return value;
}
