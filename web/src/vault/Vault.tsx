import { Archive, Check, Music, Pause, Play, RotateCcw, Search, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from "react";
import {
  useArchiveVaultEntry,
  useArchivedVaultEntries,
  useCategoriesWithVaultEntries,
  useDeleteVaultEntry,
  useUnarchiveVaultEntry,
  useUpdateVaultEntriesCategory,
  useUpdateVaultEntryCategory,
  useUpdateVaultEntryEdited,
  useUpdateVaultEntryPosted,
  useUpdateVaultEntryTitle,
  useVaultEntries,
  type VaultEntryRow,
} from "../data";
import { fs } from "../platform/plugins/fs";
import { categoryColor } from "../shell/widgets/categoryColors";
import { ConfirmModal } from "../shell/widgets/ConfirmModal";
import { ContextMenu, MoreOptionsButton, type ContextMenuItem } from "../shell/widgets/ContextMenu";
import { announceContextMenu, CONTEXT_MENU_OPENING } from "../shell/widgets/contextMenuBus";
import { useToast } from "../shell/toast/ToastProvider";
import { ChangeCategoryDialog } from "./ChangeCategoryDialog";
import { FullScriptView } from "./FullScriptView";
import { useVaultPlayer } from "./useVaultPlayer";
import {
  baseName,
  boxesIntersect,
  createdMs,
  deleteQuestion,
  filterAndSort,
  formatEntryDate,
  vaultStats,
  wordCount,
  type CategoryFilter,
  type SortMode,
} from "./vaultMath";
import "./vault.css";

const MENU_ID = "vault-context-menu";
const BARS = [0.45, 0.7, 0.55, 0.9, 0.6, 0.8, 0.4, 0.75, 0.95, 0.5, 0.65, 0.85, 0.45, 0.7, 0.6, 0.9, 0.5, 0.75, 0.55, 0.4];

interface MenuState {
  x: number;
  y: number;
  entry: VaultEntryRow;
}

/** Offers the MP3 as a download of the page (the window saves it in the download folder). */
async function downloadVaultAudio(path: string): Promise<string> {
  const bytes = await fs.readFile(path);
  const name = baseName(path);
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: "audio/mpeg" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
  return name;
}

export function Vault() {
  const { showToast } = useToast();
  const entriesQuery = useVaultEntries();
  const archivedQuery = useArchivedVaultEntries();
  const categoriesQuery = useCategoriesWithVaultEntries();
  const renameEntry = useUpdateVaultEntryTitle();
  const deleteEntry = useDeleteVaultEntry();
  const archiveEntry = useArchiveVaultEntry();
  const unarchiveEntry = useUnarchiveVaultEntry();
  const setPosted = useUpdateVaultEntryPosted();
  const setEdited = useUpdateVaultEntryEdited();
  const setCategory = useUpdateVaultEntryCategory();
  const setCategories = useUpdateVaultEntriesCategory();
  const player = useVaultPlayer();

  const entries = useMemo(() => entriesQuery.data ?? [], [entriesQuery.data]);
  const archived = archivedQuery.data ?? [];
  const categories = useMemo(() => categoriesQuery.data ?? [], [categoriesQuery.data]);

  const [category, setCategoryFilter] = useState<CategoryFilter>("all");
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<SortMode>("newest");
  const [archiveView, setArchiveView] = useState(false);
  const [selected, setSelected] = useState<Set<number>>(new Set());
  const [band, setBand] = useState<{ x0: number; y0: number; x1: number; y1: number } | null>(null);
  const [openEntryId, setOpenEntryId] = useState<number | null>(null);
  const [renaming, setRenaming] = useState<{ id: number; text: string } | null>(null);
  const [deleting, setDeleting] = useState<VaultEntryRow[] | null>(null);
  const [deleteBusy, setDeleteBusy] = useState(false);
  const [moving, setMoving] = useState<VaultEntryRow[] | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [notice, setNotice] = useState<{ text: string; fading: boolean } | null>(null);
  const grid = useRef<HTMLDivElement>(null);
  const press = useRef<{ x: number; y: number; moved: boolean } | null>(null);
  const noticeTimers = useRef<ReturnType<typeof setTimeout>[]>([]);

  useEffect(() => {
    const onOpening = (e: Event) => {
      if ((e as CustomEvent<{ menuId: string }>).detail?.menuId !== MENU_ID) setMenu(null);
    };
    window.addEventListener(CONTEXT_MENU_OPENING, onOpening);
    return () => window.removeEventListener(CONTEXT_MENU_OPENING, onOpening);
  }, []);

  useEffect(() => () => noticeTimers.current.forEach(clearTimeout), []);

  // A new filter or search starts a new selection.
  useEffect(() => setSelected(new Set()), [category, search]);

  const shown = useMemo(() => filterAndSort(entries, { category, search, sort }), [entries, category, search, sort]);
  const stats = vaultStats(entries, categories, Date.now());
  const counts = useMemo(() => {
    const m = new Map<number, number>();
    for (const e of entries) if (e.category_id !== null) m.set(e.category_id, (m.get(e.category_id) ?? 0) + 1);
    return m;
  }, [entries]);
  const uncategorized = entries.filter((e) => e.category_id === null).length;
  const categoryOf = (e: VaultEntryRow) => {
    const index = categories.findIndex((c) => c.id === e.category_id);
    return index < 0 ? null : { ...categories[index], color: categoryColor(categories[index].color, index) };
  };
  const openEntry = entries.find((e) => e.id === openEntryId) ?? null;

  const showNotice = (text: string) => {
    noticeTimers.current.forEach(clearTimeout);
    setNotice({ text, fading: false });
    noticeTimers.current = [setTimeout(() => setNotice({ text, fading: true }), 3000), setTimeout(() => setNotice(null), 4000)];
  };

  const download = async (entry: VaultEntryRow) => {
    if (!entry.audio_filename) return;
    try {
      showNotice(`Downloaded to Downloads/${await downloadVaultAudio(entry.audio_filename)}`);
    } catch (err) {
      console.error("[Vault] Download failed:", err);
      showNotice("Failed to download audio file");
    }
  };

  const copyScript = async (entry: VaultEntryRow) => {
    try {
      await navigator.clipboard.writeText(entry.script_text);
      showToast("Script copied to clipboard", "success");
    } catch {
      showToast("Failed to copy script", "error");
    }
  };

  const togglePosted = (entry: VaultEntryRow) => {
    const posted = !entry.posted;
    setPosted.mutate({ id: entry.id, posted }, { onError: (err) => console.error("[Vault] Posted flag failed:", err) });
    showToast(posted ? "Marked as posted" : "Unmarked as posted", "success");
  };

  const toggleEdited = (entry: VaultEntryRow) => {
    const edited = !entry.edited;
    setEdited.mutate({ id: entry.id, edited }, { onError: (err) => console.error("[Vault] Edited flag failed:", err) });
    showToast(edited ? "Marked as edited" : "Unmarked as edited", "success");
  };

  const archive = (entry: VaultEntryRow) => {
    if (player.playingId === entry.id) player.stop();
    archiveEntry.mutate(entry.id, { onError: (err) => console.error("[Vault] Archive failed:", err) });
    showToast(`Archived "${entry.title}"`, "success");
  };

  const restore = (entry: VaultEntryRow) => {
    unarchiveEntry.mutate(entry.id, {
      onSuccess: () => {
        showToast(`Restored "${entry.title}"`, "success");
        void archivedQuery.refetch();
      },
      onError: (err) => console.error("[Vault] Restore failed:", err),
    });
  };

  const confirmDelete = async () => {
    if (!deleting) return;
    setDeleteBusy(true);
    for (const entry of deleting) {
      if (player.playingId === entry.id) player.stop();
      try {
        await deleteEntry.mutateAsync({ id: entry.id, audioFilename: entry.audio_filename ? baseName(entry.audio_filename) : null });
      } catch (err) {
        console.error("[Vault] Delete failed:", err);
      }
    }
    setDeleteBusy(false);
    setDeleting(null);
    setSelected(new Set());
    if (archiveView) void archivedQuery.refetch();
  };

  const chooseCategory = (categoryId: number | null) => {
    if (!moving) return;
    const name = categoryId === null ? "Uncategorized" : (categories.find((c) => c.id === categoryId)?.name ?? "Unknown");
    const onError = (err: unknown) => console.error("[Vault] Category change failed:", err);
    if (moving.length === 1) setCategory.mutate({ id: moving[0].id, categoryId }, { onError });
    else setCategories.mutate({ ids: moving.map((e) => e.id), categoryId }, { onError });
    showToast(`Moved ${moving.length === 1 ? "entry" : `${moving.length} entries`} to ${name}`, "success");
    setMoving(null);
    setSelected(new Set());
  };

  const openMenu = (x: number, y: number, entry: VaultEntryRow) => {
    announceContextMenu(MENU_ID);
    setMenu({ x, y, entry });
  };

  const menuItems = (entry: VaultEntryRow): ContextMenuItem[] => {
    const group = selected.has(entry.id) && selected.size > 1 ? entries.filter((e) => selected.has(e.id)) : null;
    if (group) {
      return [
        { label: `Change Category (${group.length})`, onClick: () => setMoving(group) },
        { label: `Delete (${group.length})`, variant: "danger", divider: true, onClick: () => setDeleting(group) },
      ];
    }
    const items: ContextMenuItem[] = [
      { label: "View Full Script", onClick: () => setOpenEntryId(entry.id) },
      { label: "Copy Script", onClick: () => void copyScript(entry) },
    ];
    if (entry.audio_filename) {
      const playing = player.playingId === entry.id && !player.paused;
      items.push({ label: playing ? "Pause Audio" : "Play Audio", onClick: () => void player.toggle(entry.id, entry.audio_filename!) });
      items.push({ label: "Download MP3", divider: true, onClick: () => void download(entry) });
    }
    items.push(
      { label: entry.edited ? "Unmark as Edited" : "Mark as Edited", onClick: () => toggleEdited(entry) },
      { label: entry.posted ? "Unmark as Posted" : "Mark as Posted", onClick: () => togglePosted(entry) },
      { label: "Change Category", onClick: () => setMoving([entry]) },
      { label: "Archive Entry", divider: true, onClick: () => archive(entry) },
      { label: "Delete Entry", variant: "danger", divider: true, onClick: () => setDeleting([entry]) },
    );
    return items;
  };

  // Rubber-band selection over the card grid.
  const onGridPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    if ((e.target as HTMLElement).closest("button, input, textarea, a, [role=button], [role=checkbox]")) return;
    press.current = { x: e.clientX, y: e.clientY, moved: false };
    setSelected(new Set());
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onGridPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const p = press.current;
    if (!p) return;
    if (!p.moved && Math.abs(e.clientX - p.x) <= 5 && Math.abs(e.clientY - p.y) <= 5) return;
    p.moved = true;
    const rect = { left: Math.min(p.x, e.clientX), right: Math.max(p.x, e.clientX), top: Math.min(p.y, e.clientY), bottom: Math.max(p.y, e.clientY) };
    setBand({ x0: p.x, y0: p.y, x1: e.clientX, y1: e.clientY });
    const next = new Set<number>();
    grid.current?.querySelectorAll<HTMLElement>("[data-entry]").forEach((card) => {
      if (boxesIntersect(rect, card.getBoundingClientRect())) next.add(Number(card.dataset.entry));
    });
    setSelected(next);
  };
  const onGridPointerUp = (e: ReactPointerEvent<HTMLDivElement>) => {
    const p = press.current;
    press.current = null;
    setBand(null);
    if (!p || p.moved) return;
    const card = document.elementFromPoint(p.x, p.y)?.closest<HTMLElement>("[data-entry]") ?? (e.target as HTMLElement).closest<HTMLElement>("[data-entry]");
    if (card) setOpenEntryId(Number(card.dataset.entry));
  };

  const saveRename = () => {
    if (!renaming) return;
    const text = renaming.text.trim();
    if (text) renameEntry.mutate({ id: renaming.id, title: text }, { onError: (err) => console.error("[Vault] Rename failed:", err) });
    setRenaming(null);
  };

  const closeFull = () => {
    if (player.playingId !== null) player.stop();
    setOpenEntryId(null);
  };

  const question = deleting ? deleteQuestion(deleting) : null;

  return (
    <div className="vault-page">
      <div className="vault-head">
        <h1>Vault</h1>
        <button
          type="button"
          className={archiveView ? "vault-archive-toggle vault-archive-toggle--on" : "vault-archive-toggle"}
          aria-pressed={archiveView}
          onClick={() => {
            const next = !archiveView;
            setArchiveView(next);
            if (next) void archivedQuery.refetch();
          }}
        >
          <Archive size={14} /> Archive{archivedQuery.isFetched ? ` (${archived.length})` : ""}
        </button>
        {!archiveView && (
          <>
            <div className="vault-search">
              <Search size={14} />
              <input placeholder="Search titles and scripts..." value={search} onChange={(e) => setSearch(e.target.value)} />
              {search && (
                <button type="button" aria-label="Clear search" onClick={() => setSearch("")}>
                  <X size={14} />
                </button>
              )}
            </div>
            <div className="vault-sort">
              {(["newest", "oldest", "alphabetical"] as SortMode[]).map((mode) => (
                <button key={mode} type="button" aria-pressed={sort === mode} className={sort === mode ? "vault-chip vault-chip--on" : "vault-chip"} onClick={() => setSort(mode)}>
                  {mode.charAt(0).toUpperCase() + mode.slice(1)}
                </button>
              ))}
            </div>
          </>
        )}
      </div>

      {archiveView ? (
        archivedQuery.isPending ? (
          <div className="vault-archived" aria-busy="true">
            {[0, 1, 2].map((i) => (
              <div key={i} className="skeleton vault-archived__placeholder" />
            ))}
          </div>
        ) : archived.length === 0 ? (
          <p className="vault-empty">No archived entries</p>
        ) : (
          <div className="vault-archived">
            <div className="vault-banner">Viewing archived entries</div>
            {archived.map((entry) => (
              <div key={entry.id} className="vault-archived__row" data-testid="archived-entry">
                <span className="vault-archived__title">{entry.title}</span>
                <span className="vault-archived__date">{formatEntryDate(createdMs(entry), "short")}</span>
                <button type="button" className="btn btn--ghost" onClick={() => restore(entry)}>
                  <RotateCcw size={14} /> Restore
                </button>
                <button type="button" className="btn btn--ghost vault-archived__delete" onClick={() => setDeleting([entry])}>
                  Delete
                </button>
              </div>
            ))}
          </div>
        )
      ) : (
        <>
          <div className="vault-stats">
            {[
              ["Total Scripts", stats.total],
              ["With Audio", stats.withAudio],
              ["Most Used", stats.mostUsed],
              ["Last Added", stats.lastAdded],
            ].map(([label, value]) => (
              <div key={label} className="vault-stat">
                <span className="vault-stat__label">{label}</span>
                <span className="vault-stat__value">{value}</span>
              </div>
            ))}
          </div>
          <div className="vault-filters">
            <button type="button" className={category === "all" ? "vault-chip vault-chip--on" : "vault-chip"} onClick={() => setCategoryFilter("all")}>
              {`All (${entries.length})`}
            </button>
            {categories.map((c, i) => (
              <button key={c.id} type="button" className={category === c.id ? "vault-chip vault-chip--on" : "vault-chip"} onClick={() => setCategoryFilter(c.id)}>
                <span className="vault-dot" style={{ background: categoryColor(c.color, i) }} />
                {`${c.name} (${counts.get(c.id) ?? 0})`}
              </button>
            ))}
            {uncategorized > 0 && (
              <button type="button" className={category === "uncategorized" ? "vault-chip vault-chip--on" : "vault-chip"} onClick={() => setCategoryFilter("uncategorized")}>
                {`Uncategorized (${uncategorized})`}
              </button>
            )}
          </div>
          {selected.size > 0 && (
            <div className="vault-selection">
              <span>{`${selected.size} selected`}</span>
              <span className="vault-selection__hint">Drag to select more, or right-click for actions</span>
              <button type="button" className="btn btn--ghost" onClick={() => setMoving(entries.filter((e) => selected.has(e.id)))}>
                Change Category
              </button>
              <button type="button" className="btn btn--ghost" onClick={() => setSelected(new Set())}>
                Clear Selection
              </button>
            </div>
          )}
          {entriesQuery.isPending ? (
            <div className="vault-grid" aria-busy="true">
              {[0, 1, 2].map((i) => (
                <div key={i} className="skeleton vault-card__placeholder" />
              ))}
            </div>
          ) : shown.length === 0 ? (
            <p className="vault-empty">No videos found</p>
          ) : (
            <div ref={grid} className="vault-grid" onPointerDown={onGridPointerDown} onPointerMove={onGridPointerMove} onPointerUp={onGridPointerUp}>
              {shown.map((entry) => {
                const cat = categoryOf(entry);
                const isSelected = selected.has(entry.id);
                const playing = player.playingId === entry.id && !player.paused;
                return (
                  <div
                    key={entry.id}
                    data-entry={entry.id}
                    data-testid="vault-card"
                    className={isSelected ? "vault-card vault-card--selected" : "vault-card"}
                    onContextMenu={(e: ReactMouseEvent) => {
                      e.preventDefault();
                      openMenu(e.clientX, e.clientY, entry);
                    }}
                  >
                    <div className="vault-card__top">
                      {(isSelected || selected.size > 0) && (
                        <button
                          type="button"
                          role="checkbox"
                          aria-checked={isSelected}
                          aria-label="Select entry"
                          className={isSelected ? "vault-check vault-check--on" : "vault-check"}
                          onClick={() =>
                            setSelected((cur) => {
                              const next = new Set(cur);
                              if (next.has(entry.id)) next.delete(entry.id);
                              else next.add(entry.id);
                              return next;
                            })
                          }
                        >
                          {isSelected && <Check size={12} />}
                        </button>
                      )}
                      {entry.posted && selected.size === 0 ? <span className="vault-badge">Posted</span> : null}
                      <span className="vault-card__spacer" />
                      {entry.audio_filename && (
                        <button
                          type="button"
                          className="vault-card__play"
                          aria-label={playing ? "Pause audio" : "Play audio"}
                          onClick={() => void player.toggle(entry.id, entry.audio_filename!)}
                        >
                          {playing ? <Pause size={14} /> : <Play size={14} />}
                        </button>
                      )}
                      <MoreOptionsButton
                        onClick={(e) => {
                          const r = e.currentTarget.getBoundingClientRect();
                          openMenu(r.right - 180, r.bottom + 5, entry);
                        }}
                      />
                    </div>
                    {renaming?.id === entry.id ? (
                      <div className="vault-rename">
                        <input
                          className="input"
                          autoFocus
                          value={renaming.text}
                          onChange={(e) => setRenaming({ id: entry.id, text: e.target.value })}
                          onKeyDown={(e) => {
                            if (e.key === "Enter") saveRename();
                            if (e.key === "Escape") setRenaming(null);
                          }}
                        />
                        <button type="button" className="btn btn--primary" onClick={saveRename}>
                          Save
                        </button>
                      </div>
                    ) : (
                      <h3 className="vault-card__title">{entry.title}</h3>
                    )}
                    <div className="vault-card__meta">
                      {cat && (
                        <span className="vault-card__category">
                          <span className="vault-dot" style={{ background: cat.color }} />
                          {cat.name}
                        </span>
                      )}
                      <span>{`${wordCount(entry.script_text)} words`}</span>
                    </div>
                    {entry.audio_filename ? (
                      <div className={playing ? "vault-bars vault-bars--playing" : "vault-bars"} aria-hidden="true">
                        {BARS.map((h, i) => (
                          <span key={i} style={{ height: `${h * 100}%` }} />
                        ))}
                      </div>
                    ) : (
                      <div className="vault-noaudio">
                        <Music size={12} /> No Audio
                      </div>
                    )}
                    <div className="vault-progress">
                      {[
                        ["Script", true, null],
                        ["Audio", !!entry.audio_filename, null],
                        ["Edited", !!entry.edited, () => toggleEdited(entry)],
                        ["Posted", !!entry.posted, () => togglePosted(entry)],
                      ].map(([label, lit, toggle]) => (
                        <div key={label as string} className="vault-progress__step">
                          <span className={lit ? "vault-progress__seg vault-progress__seg--lit" : "vault-progress__seg"} />
                          {toggle ? (
                            <button type="button" className="vault-progress__label" aria-pressed={!!lit} onClick={toggle as () => void}>
                              {label as string}
                            </button>
                          ) : (
                            <span className="vault-progress__label">{label as string}</span>
                          )}
                        </div>
                      ))}
                    </div>
                  </div>
                );
              })}
            </div>
          )}
        </>
      )}

      {band && (
        <div
          className="vault-band"
          style={{ left: Math.min(band.x0, band.x1), top: Math.min(band.y0, band.y1), width: Math.abs(band.x1 - band.x0), height: Math.abs(band.y1 - band.y0) }}
        />
      )}
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menuItems(menu.entry)} onClose={() => setMenu(null)} />}
      {openEntry && (
        <FullScriptView
          entry={openEntry}
          player={player}
          onClose={closeFull}
          onCopy={() => void copyScript(openEntry)}
          onRename={() => {
            setOpenEntryId(null);
            setRenaming({ id: openEntry.id, text: openEntry.title });
          }}
          onDownload={() => void download(openEntry)}
        />
      )}
      {moving && <ChangeCategoryDialog entries={moving} categories={categories} counts={counts} onChoose={chooseCategory} onClose={() => setMoving(null)} />}
      <ConfirmModal
        isOpen={deleting !== null}
        onClose={() => !deleteBusy && setDeleting(null)}
        onConfirm={() => void confirmDelete()}
        title={question?.title ?? ""}
        message={question ? `This cannot be undone. ${question.message}` : ""}
        confirmText="Delete"
        isLoading={deleteBusy}
      />
      {notice && (
        <div className={notice.fading ? "vault-notice vault-notice--fading" : "vault-notice"} role="status">
          {notice.text}
        </div>
      )}
    </div>
  );
}

export default Vault;
