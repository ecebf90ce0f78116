import { useQueryClient } from "@tanstack/react-query";
import { ArrowLeft, Copy, Archive, Search, Trash2, X } from "lucide-react";
import { memo, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import {
  archiveScriptsByIds,
  deleteScriptsByIds,
  invalidateKeys,
  queryKeys,
  useArchiveScript,
  useDeleteScript,
  useLogActivity,
  useScriptsByCategory,
  useUpdateScriptStatus,
  type CategorySummary,
  type ScriptWithJob,
} from "../data";
import { opener, youtubeWebBase } from "../platform";
import { useToast } from "../shell/toast/ToastProvider";
import { ConfirmModal } from "../shell/widgets/ConfirmModal";
import { copyToClipboard, scrapedScriptRef, VOICELAB_SCRIPT_KEY, type ScrapedScriptRef } from "./handover";
import { NotRewrittenModal } from "./NotRewrittenModal";
import { ScriptCard, type ScriptCardActions } from "./ScriptCard";
import {
  duplicateIds,
  EMPTY_SELECTION,
  filterScripts,
  plural,
  pressSelection,
  sortScripts,
  toParagraphs,
  type Selection,
  type SortKey,
} from "./scriptText";
import { ListPlaceholder } from "./ListPlaceholder";

const BULK_REFRESH = [
  queryKeys.scriptsByCategoryAll,
  queryKeys.pipelineStats,
  queryKeys.scrapedTabStats,
  queryKeys.categoriesWithUnrewrittenScripts,
  queryKeys.categoriesWithScripts,
];

export const videoUrl = (videoId: string) => `${youtubeWebBase()}/shorts/${encodeURIComponent(videoId)}`;

type Confirm = { kind: "archiveMany" } | { kind: "deleteMany" } | { kind: "deleteOne"; script: ScriptWithJob };

export const LIST_STEP = 60;

/**
 * The cards of the listed scripts, 60 at first and 60 more whenever the end of the list scrolls
 * into view; a new list (another search or sort) starts again with 60.
 */
const ScriptList = memo(function ScriptList({
  scripts,
  marked,
  selected,
  actions,
  onBackground,
}: {
  scripts: ScriptWithJob[];
  marked: Set<number>;
  selected: Set<number>;
  actions: ScriptCardActions;
  onBackground: () => void;
}) {
  const [grown, setGrown] = useState({ of: scripts, count: LIST_STEP });
  const count = grown.of === scripts ? grown.count : LIST_STEP;
  const sentinel = useRef<HTMLDivElement>(null);
  const more = count < scripts.length;

  useEffect(() => {
    const el = sentinel.current;
    if (!more || !el || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) setGrown({ of: scripts, count: count + LIST_STEP });
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [more, scripts, count]);

  return (
    <div className="script-list" onClick={(e) => e.target === e.currentTarget && onBackground()}>
      {scripts.slice(0, count).map((s) => (
        <ScriptCard key={s.id} script={s} marked={marked.has(s.id)} selected={selected.has(s.id)} actions={actions} />
      ))}
      {more && <div ref={sentinel} className="script-list__more" aria-hidden="true" />}
    </div>
  );
});

/** The open category: its scripts with search, sort, duplicate marks, selection and actions. */
export function CategoryView({
  category,
  search,
  onSearch,
  sort,
  onSort,
  onBack,
  onSendToRewrite,
}: {
  category: CategorySummary;
  search: string;
  onSearch: (text: string) => void;
  sort: SortKey;
  onSort: (key: SortKey) => void;
  onBack: () => void;
  onSendToRewrite: (text: string, categoryId: number, script: ScrapedScriptRef) => void;
}) {
  const navigate = useNavigate();
  const client = useQueryClient();
  const { showToast } = useToast();
  const scriptsQuery = useScriptsByCategory(category.id);
  // the stable functions of the mutations, so the card actions stay the same between renders
  const { mutate: archiveScript } = useArchiveScript();
  const { mutateAsync: deleteScript } = useDeleteScript();
  const { mutateAsync: updateStatus } = useUpdateScriptStatus();
  const { mutateAsync: logActivity } = useLogActivity();
  const [selection, setSelection] = useState<Selection>(EMPTY_SELECTION);
  const [confirm, setConfirm] = useState<Confirm | null>(null);
  const [busy, setBusy] = useState(false);
  const [notRewritten, setNotRewritten] = useState<ScriptWithJob | null>(null);
  const deferredSearch = useDeferredValue(search);

  const all = scriptsQuery.data;
  const marked = useMemo(() => duplicateIds(all ?? []), [all]);
  const listed = useMemo(() => sortScripts(filterScripts(all ?? [], deferredSearch), sort), [all, deferredSearch, sort]);
  const listedRef = useRef(listed);
  listedRef.current = listed;

  const clearSelection = useCallback(() => setSelection((s) => (s.ids.size > 0 ? EMPTY_SELECTION : s)), []);

  useEffect(() => {
    if (selection.ids.size === 0) return;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && clearSelection();
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [selection.ids.size, clearSelection]);

  const sendAnyway = useCallback(
    async (script: ScriptWithJob, text: string) => {
      // The hand-over goes on whatever happens to the two writes.
      sessionStorage.setItem(VOICELAB_SCRIPT_KEY, text);
      try {
        await updateStatus({ scriptId: script.id, status: "sent_to_voicelab" });
      } catch (err) {
        console.error("Failed to update script status:", err);
      }
      try {
        await logActivity({ activityType: "voicelab", description: "Script sent to VoiceLab", categoryId: category.id });
      } catch (err) {
        console.error("Failed to log activity:", err);
      }
      navigate("/voicelab");
    },
    [updateStatus, logActivity, category.id, navigate],
  );

  const actions = useMemo<ScriptCardActions>(
    () => ({
      press: (scriptId, e) => {
        const ids = listedRef.current.map((x) => x.id);
        setSelection((s) => pressSelection(s, ids, ids.indexOf(scriptId), { toggle: e.ctrlKey || e.metaKey, range: e.shiftKey }));
      },
      copy: async (text) => {
        try {
          await copyToClipboard(text);
          showToast("Script copied to clipboard", "success");
          return true;
        } catch (err) {
          console.error("Failed to copy script:", err);
          showToast("Failed to copy script", "error");
          return false;
        }
      },
      sendToRewrite: (script) => onSendToRewrite(toParagraphs(script.text), category.id, scrapedScriptRef(script)),
      sendToVoiceLab: (script, shownText, rewritten) => {
        if (rewritten) void sendAnyway(script, shownText);
        else setNotRewritten(script);
      },
      openVideo: (script) => {
        opener.openUrl(videoUrl(script.video_id)).catch((err: unknown) => {
          console.error("Failed to open video:", err);
          showToast("Failed to open video", "error");
        });
      },
      archive: (script) => {
        archiveScript(script.id, { onSuccess: () => showToast("Script archived", "success") });
      },
      remove: (script) => setConfirm({ kind: "deleteOne", script }),
    }),
    [showToast, onSendToRewrite, category.id, sendAnyway, archiveScript],
  );

  const selectedInOrder = () => listed.filter((s) => selection.ids.has(s.id));

  const copyAll = async () => {
    const chosen = selectedInOrder();
    try {
      await copyToClipboard(chosen.map((s) => toParagraphs(s.text)).join("\n\n---\n\n"));
      showToast(`Copied ${chosen.length} scripts`, "success");
      setSelection(EMPTY_SELECTION);
    } catch (err) {
      console.error("Failed to copy scripts:", err);
      showToast("Failed to copy scripts", "error");
    }
  };

  const runConfirm = async () => {
    if (!confirm) return;
    setBusy(true);
    try {
      if (confirm.kind === "deleteOne") {
        try {
          await deleteScript(confirm.script.id);
          showToast("Script deleted", "success");
          setConfirm(null);
        } catch (err) {
          // the dialog stays open
          console.error("Failed to delete script:", err);
        }
        return;
      }
      const ids = [...selection.ids];
      const archiving = confirm.kind === "archiveMany";
      try {
        if (archiving) await archiveScriptsByIds(ids);
        else await deleteScriptsByIds(ids);
        await invalidateKeys(client, BULK_REFRESH);
        showToast(`${archiving ? "Archived" : "Deleted"} ${ids.length} scripts`, "success");
        setSelection(EMPTY_SELECTION);
      } catch (err) {
        console.error(archiving ? "Failed to archive scripts:" : "Failed to delete scripts:", err);
        showToast(archiving ? "Failed to archive scripts" : "Failed to delete scripts", "error");
      }
      setConfirm(null);
    } finally {
      setBusy(false);
    }
  };

  const confirmText = (c: Confirm) => {
    const n = selection.ids.size;
    switch (c.kind) {
      case "archiveMany":
        return { title: "Archive Scripts", message: `Archive ${n} selected scripts?`, confirmText: "Archive", variant: "warning" as const };
      case "deleteMany":
        return {
          title: "Delete Scripts",
          message: `Permanently delete ${n} selected scripts? This cannot be undone.`,
          confirmText: "Delete",
          variant: "danger" as const,
        };
      case "deleteOne":
        return { title: "Delete Script", message: `Delete "${c.script.title}"?`, confirmText: "Delete", variant: "danger" as const };
    }
  };

  const back = () => {
    setSelection(EMPTY_SELECTION);
    onBack();
  };

  return (
    <div className="category-view">
      <div className="category-view__head">
        <button className="qs-icon-button" aria-label="Back" onClick={back}>
          <ArrowLeft size={18} />
        </button>
        <h2>{category.name}</h2>
        <span className="qs-muted">{plural(listed.length, "script")}</span>
        {selection.ids.size > 0 && <span className="qs-chip">{selection.ids.size} selected</span>}
        <div className="category-view__tools">
          <label className="qs-search">
            <Search size={15} />
            <input
              className="input"
              placeholder="Search scripts..."
              value={search}
              onChange={(e) => onSearch(e.target.value)}
            />
          </label>
          <select className="input qs-select" value={sort} onChange={(e) => onSort(e.target.value as SortKey)} aria-label="Sort">
            <option value="date">Sort by Date</option>
            <option value="wordCount">Sort by Word Count</option>
            <option value="channel">Sort by Channel</option>
          </select>
        </div>
      </div>
      {scriptsQuery.isLoading ? (
        <ListPlaceholder />
      ) : listed.length === 0 ? (
        <div className="scripts-empty">
          <p>{search.trim() ? "No scripts match your search" : "No scripts in this category"}</p>
        </div>
      ) : (
        <ScriptList scripts={listed} marked={marked} selected={selection.ids} actions={actions} onBackground={clearSelection} />
      )}
      {selection.ids.size > 0 && (
        <div className="selection-bar" role="toolbar" aria-label="Selection">
          <span>
            {plural(selection.ids.size, "script")} selected
          </span>
          <button className="btn btn--ghost" onClick={() => void copyAll()}>
            <Copy size={14} /> Copy All
          </button>
          <button className="btn btn--ghost" onClick={() => setConfirm({ kind: "archiveMany" })}>
            <Archive size={14} /> Archive
          </button>
          <button className="btn btn--ghost qs-danger" onClick={() => setConfirm({ kind: "deleteMany" })}>
            <Trash2 size={14} /> Delete
          </button>
          <button className="qs-icon-button" title="Clear selection (Esc)" aria-label="Clear selection (Esc)" onClick={clearSelection}>
            <X size={15} />
          </button>
        </div>
      )}
      {confirm && (
        <ConfirmModal isOpen onClose={() => setConfirm(null)} onConfirm={() => void runConfirm()} isLoading={busy} {...confirmText(confirm)} />
      )}
      {notRewritten && (
        <NotRewrittenModal
          onClose={() => setNotRewritten(null)}
          onSendToRewrite={() => {
            const script = notRewritten;
            setNotRewritten(null);
            onSendToRewrite(toParagraphs(script.text), category.id, scrapedScriptRef(script));
          }}
          onSendAnyway={() => {
            const script = notRewritten;
            setNotRewritten(null);
            void sendAnyway(script, toParagraphs(script.text));
          }}
        />
      )}
    </div>
  );
}
