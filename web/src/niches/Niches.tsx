import { Sparkles } from "lucide-react";
import { useCallback, useEffect, useMemo, useState, type MouseEvent } from "react";
import { useNavigate } from "react-router-dom";
import { useNiches, type Niche } from "../data/niches";
import { PageTransition } from "../shell/PageTransition";
import { useToast } from "../shell/toast/ToastProvider";
import { ContextMenu } from "../shell/widgets/ContextMenu";
import { announceContextMenu, useCloseOnOtherMenu } from "../shell/widgets/contextMenuBus";
import { NicheBending } from "./NicheBending";
import { NicheCard } from "./NicheCard";
import { NicheDetail } from "./NicheDetail";
import { filterAndSortNiches, referenceChannelUrls, type NicheFilters, type NicheSort } from "./nicheLogic";
import { useReferenceChannelData } from "./useReferenceChannelData";
import "./niches.css";

const MENU_ID = "niches-context-menu";
const NO_FILTERS: NicheFilters = { category: "", heat: "", competition: "", sort: "newest" };
const HEATS = [
  ["exploding", "Exploding"],
  ["rising", "Rising"],
  ["stable", "Stable"],
  ["declining", "Declining"],
];
const COMPETITIONS = [
  ["low", "Low"],
  ["medium", "Medium"],
  ["high", "High"],
];
const SORTS = [
  ["newest", "Newest"],
  ["most_views", "Most Views"],
  ["competition", "Competition"],
];

function Select({
  label,
  value,
  options,
  onChange,
  all = true,
}: {
  label: string;
  value: string;
  options: string[][];
  onChange: (value: string) => void;
  all?: boolean;
}) {
  return (
    <label className="niche-filter">
      <span>{label}</span>
      <select aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
        {all && <option value="">All</option>}
        {options.map(([v, text]) => (
          <option key={v} value={v}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

export function NichesPage() {
  const navigate = useNavigate();
  const { showToast } = useToast();
  const nichesQuery = useNiches();
  const niches = useMemo(() => nichesQuery.data ?? [], [nichesQuery.data]);
  const [tab, setTab] = useState<"browse" | "bending">("browse");
  const [filters, setFilters] = useState<NicheFilters>(NO_FILTERS);
  const [detail, setDetail] = useState<Niche | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; niche: Niche } | null>(null);
  const [bendNiche, setBendNiche] = useState<Niche | null>(null);

  const urls = useMemo(() => referenceChannelUrls(niches), [niches]);
  const reference = useReferenceChannelData(urls);
  const live = useMemo(() => reference.data ?? {}, [reference.data]);
  const categories = useMemo(() => [...new Set(niches.map((n) => n.category))].sort(), [niches]);
  const shown = useMemo(() => filterAndSortNiches(niches, filters), [niches, filters]);
  const filtered = !!(filters.category || filters.heat || filters.competition);

  const closeMenu = useCallback(() => setMenu(null), []);
  useCloseOnOtherMenu(!!menu, MENU_ID, closeMenu);
  useEffect(() => {
    if (tab !== "browse") setMenu(null);
  }, [tab]);

  const set = (key: keyof NicheFilters) => (value: string) => setFilters((f) => ({ ...f, [key]: value }));
  const clearFilters = () => setFilters(NO_FILTERS);

  const takeNiche = (niche: Niche) => {
    localStorage.setItem("selectedNiche", niche.name);
    setDetail(null);
    navigate("/research");
  };
  const sendToBending = (niche: Niche) => {
    setBendNiche(niche);
    setTab("bending");
    showToast(`"${niche.name}" sent to Niche Bending`, "success");
  };
  const openMenu = useCallback((e: MouseEvent, niche: Niche) => {
    e.preventDefault();
    e.stopPropagation();
    announceContextMenu(MENU_ID);
    setMenu({ x: e.clientX, y: e.clientY, niche });
  }, []);

  if (niches.length === 0) {
    return (
      <PageTransition className="niches-page">
        <h1>Niches</h1>
        {!nichesQuery.isLoading && (
          <div className="niches-empty">
            <Sparkles size={32} />
            <h2>New niches drop every Sunday</h2>
            <p>Check back soon for fresh niche ideas curated to help you grow your shorts channel.</p>
          </div>
        )}
      </PageTransition>
    );
  }

  return (
    <PageTransition className="niches-page">
      <div className="niches-page__head">
        <h1>Niches</h1>
        <div className="niches-page__tabs" role="tablist">
          <button type="button" role="tab" aria-selected={tab === "browse"} className={tab === "browse" ? "niche-tab niche-tab--active" : "niche-tab"} onClick={() => setTab("browse")}>
            Browse
          </button>
          <button type="button" role="tab" aria-selected={tab === "bending"} className={tab === "bending" ? "niche-tab niche-tab--active" : "niche-tab"} onClick={() => setTab("bending")}>
            Niche Bending
          </button>
        </div>
        {tab === "browse" && (
          <span className="niches-page__count" data-testid="niche-count">
            {shown.length} {shown.length === 1 ? "niche" : "niches"}
          </span>
        )}
      </div>

      {tab === "browse" ? (
        <>
          <div className="niches-page__filters">
            <Select label="Category" value={filters.category} options={categories.map((c) => [c, c])} onChange={set("category")} />
            <Select label="Heat" value={filters.heat} options={HEATS} onChange={set("heat")} />
            <Select label="Competition" value={filters.competition} options={COMPETITIONS} onChange={set("competition")} />
            <Select label="Sort by" value={filters.sort} options={SORTS} all={false} onChange={(v) => setFilters((f) => ({ ...f, sort: v as NicheSort }))} />
            {filtered && (
              <button type="button" className="niche-secondary" onClick={clearFilters}>
                Clear filters
              </button>
            )}
          </div>
          {!reference.savedSettled ? (
            // the saved channels answer in a moment: the cards wait for them rather than paint twice
            <div className="niches-grid" aria-busy="true" />
          ) : shown.length === 0 ? (
            <div className="niches-empty">
              <p>No niches match your filters</p>
              <button type="button" className="niche-link" onClick={clearFilters}>
                Clear all filters
              </button>
            </div>
          ) : (
            <div className="niches-grid">
              {shown.map((niche) => (
                <NicheCard key={niche.id} niche={niche} live={live} onOpen={setDetail} onContextMenu={openMenu} />
              ))}
            </div>
          )}
        </>
      ) : (
        <NicheBending preselected={bendNiche} onClearPreselected={() => setBendNiche(null)} />
      )}

      {detail && <NicheDetail niche={detail} onClose={() => setDetail(null)} onUse={() => takeNiche(detail)} />}
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={closeMenu}
          items={[
            { label: "View Details", onClick: () => setDetail(menu.niche) },
            { label: "Send to Niche Bending", divider: true, onClick: () => sendToBending(menu.niche) },
            { label: "Use this Niche", onClick: () => takeNiche(menu.niche) },
          ]}
        />
      )}
    </PageTransition>
  );
}

export const Niches = NichesPage;
export default NichesPage;
