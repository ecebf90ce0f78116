import { AnimatePresence, motion } from "framer-motion";
import { Archive } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { useSearchParams } from "react-router-dom";
import { publishResetGlobals, useArchivedScriptJobs, useCategoriesWithScripts, useScriptJobs } from "../data";
import { riseEntrance } from "../shell/PageTransition";
import { ArchiveView } from "./ArchiveView";
import { IdeationLabTab } from "./IdeationLabTab";
import { RewriteTab } from "./RewriteTab";
import type { ScrapedScriptRef } from "./handover";
import { ScrapedTab } from "./ScrapedTab";
import "./scripts.css";

publishResetGlobals();

export type ScriptsTab = "scraped" | "rewrite" | "ideation";

const TABS: { id: ScriptsTab; label: string }[] = [
  { id: "scraped", label: "Scraped" },
  { id: "rewrite", label: "Rewrite" },
  { id: "ideation", label: "IdeationLab" },
];

/** The `tab` parameter opens the IdeationLab; anything else opens the library. */
export const tabFromParam = (value: string | null): ScriptsTab => (value === "ideation" ? "ideation" : "scraped");

interface Handover {
  text: string;
  categoryId: number | null;
  /** the scraped script the text comes from, when it comes from one */
  script: ScrapedScriptRef | null;
}

// a tab's entrance, ending as no transform so the dialogs fixed in place inside it sit in the window
const TAB_ENTRANCE = riseEntrance(8);

const NO_HANDOVER: Handover = { text: "", categoryId: null, script: null };
const HANDOVER_GRACE_MS = 500;

export function ScriptsPage() {
  const [params] = useSearchParams();
  const tabParam = params.get("tab");
  const [tab, setTab] = useState<ScriptsTab>(() => tabFromParam(tabParam));
  const [archiveView, setArchiveView] = useState(false);
  const [handover, setHandover] = useState<Handover>(NO_HANDOVER);
  const categories = useCategoriesWithScripts();
  const jobs = useScriptJobs();
  const archived = useArchivedScriptJobs();

  useEffect(() => {
    if (tabParam === "ideation") setTab("ideation");
  }, [tabParam]);

  // A switch back to Rewrite within the grace period still carries the hand-over.
  useEffect(() => {
    if (tab === "rewrite") return;
    const timer = setTimeout(() => setHandover(NO_HANDOVER), HANDOVER_GRACE_MS);
    return () => clearTimeout(timer);
  }, [tab]);

  const openRewrite = useCallback((text: string, categoryId: number | null, script: ScrapedScriptRef | null = null) => {
    setHandover({ text, categoryId, script });
    setTab("rewrite");
  }, []);

  const toggleArchive = () => {
    if (!archiveView) void archived.refetch();
    setArchiveView(!archiveView);
  };

  // The library tab shows its frame at once and its cards when they are read (its own reads start
  // beside the page's); the writing tabs open on a loaded library.
  if ((categories.isLoading || jobs.isLoading) && tab !== "scraped") return <div className="scripts-page" />;

  const archivedCount = archived.data?.length ?? 0;
  return (
    <div className="scripts-page">
      <header className="scripts-header">
        <h1>Scripts</h1>
        <div className="scripts-tabs" role="tablist">
          {TABS.map((t) => (
            <button
              key={t.id}
              role="tab"
              aria-selected={tab === t.id}
              className={tab === t.id ? "scripts-tab scripts-tab--active" : "scripts-tab"}
              onClick={() => setTab(t.id)}
            >
              {t.label}
            </button>
          ))}
        </div>
        {tab === "scraped" && (
          <button
            className={archiveView ? "btn btn--outline scripts-archive-toggle active" : "btn btn--ghost scripts-archive-toggle"}
            aria-pressed={archiveView}
            onClick={toggleArchive}
          >
            <Archive size={15} /> Archive
            {archivedCount > 0 && <span className="scripts-badge">{archivedCount}</span>}
          </button>
        )}
      </header>
      <AnimatePresence mode="wait">
        <motion.div
          key={tab}
          className="scripts-tab-body"
          initial={TAB_ENTRANCE.start}
          animate={TAB_ENTRANCE.shown}
          exit={TAB_ENTRANCE.gone}
          transition={{ duration: 0.15 }}
        >
          {tab === "scraped" &&
            (archiveView ? (
              <ArchiveView jobs={archived.data} loading={archived.isLoading} reload={() => void archived.refetch()} />
            ) : (
              <ScrapedTab onOpenRewrite={openRewrite} />
            ))}
          {tab === "rewrite" && (
            <RewriteTab initialScript={handover.text} initialCategoryId={handover.categoryId} initialLoaded={handover.script} />
          )}
          {tab === "ideation" && <IdeationLabTab onWriteScript={openRewrite} />}
        </motion.div>
      </AnimatePresence>
    </div>
  );
}

export { ScriptsPage as Scripts };
export default ScriptsPage;
