import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { Suspense, useEffect, useRef, type ComponentType, type ReactNode } from "react";
import { Route, Routes, useLocation } from "react-router-dom";
import { startScrapedTabReads } from "../data/scrapedTabReads";
import { HomePage } from "../home/HomePage";
import { ErrorBoundary } from "../shell/ErrorBoundary";
import { whenIdle } from "../shell/idle";
import { pageFromModule, type PageModule, type PageProps } from "../shell/pageModule";
import { ChannelSkeleton, ResearchSkeleton, ScriptsSkeleton } from "../shell/Skeletons";
import { formatDate } from "../shell/widgets/utils";

type PageLoader = () => Promise<PageModule>;

// Every page but Home (which comes with the shell's own module) is split into a module loaded on
// first visit.
const loadResearch: PageLoader = () => import("../research/Research");
const loadChannel: PageLoader = () => import("../channel/Channel");
const loadScripts: PageLoader = () => import("../scripts/Scripts");
const loadVoiceLab: PageLoader = () => import("../voicelab/VoiceLab");
const loadVault: PageLoader = () => import("../vault/Vault");
const loadNiches: PageLoader = () => import("../niches/Niches");
const loadSettings: PageLoader = () => import("../shell/settings/Settings");

const pagePreloads = new Map<PageLoader, { load: () => Promise<unknown>; takeWarmUp: () => (() => void) | null }>();

function lazyPage(loader: PageLoader, name: string): ComponentType<PageProps> {
  const { Page, loadPage, takeWarmUp } = pageFromModule(loader, name);
  pagePreloads.set(loader, { load: loadPage, takeWarmUp });
  return Page;
}

// The list pages' modules are loaded once the shell is idle, one per idle moment, Research first
// (most visits start there): a visit then renders its page without fetching and compiling code. A
// module's warm-up, if it has one, takes the idle moment after its load.
const PRELOADED_PAGES = [loadResearch, loadScripts, loadNiches, loadChannel];
// After a navigation the preloads wait this long before looking for an idle moment again, so a
// module's compile does not land in the middle of the visited page's first loads and renders.
const PRELOAD_PAUSE_MS = 1500;

let pagesPreloaded = 0;
// the warm-up of the page loaded last, waiting for its idle moment
let pendingWarmUp: (() => void) | null = null;
let dateFormatWarmed = false;

function usePagePreload() {
  const { pathname } = useLocation();
  const opened = useRef(false);
  useEffect(() => {
    let cancel = () => {};
    let stopped = false;
    const next = () => {
      if (stopped) return;
      if (pendingWarmUp) {
        cancel = whenIdle(() => {
          const warmUp = pendingWarmUp;
          pendingWarmUp = null;
          try {
            warmUp?.();
          } catch (err) {
            console.error("[Pages] Warm-up failed:", err);
          }
          next();
        }, 2000);
        return;
      }
      if (pagesPreloaded >= PRELOADED_PAGES.length) return;
      cancel = whenIdle(() => {
        const page = pagePreloads.get(PRELOADED_PAGES[pagesPreloaded++]);
        void (page ? page.load() : Promise.resolve())
          .catch(() => {})
          .then(() => {
            pendingWarmUp = page?.takeWarmUp() ?? null;
            next();
          });
      }, 2000);
    };
    const start = () => {
      // The first local-time date formatter reads the time zone's data, tens of milliseconds: the one
      // the list pages' cards use is built in the first idle moment, not in a page's first render.
      cancel = whenIdle(() => {
        if (!dateFormatWarmed) formatDate(new Date(0), { month: "short", day: "numeric" });
        dateFormatWarmed = true;
        next();
      }, 2000);
    };
    const timer = opened.current ? setTimeout(start, PRELOAD_PAUSE_MS) : null;
    opened.current = true;
    if (!timer) start();
    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
      cancel();
    };
  }, [pathname]);
}

interface LazyRoute {
  path: string;
  Page: ComponentType<PageProps>;
  placeholder: ReactNode;
  /** The page's first reads, started beside its module's download on a visit that waits for it. */
  reads?: (client: QueryClient) => void;
}

export const LAZY_ROUTES: LazyRoute[] = [
  { path: "/research", Page: lazyPage(loadResearch, "Research"), placeholder: <ResearchSkeleton /> },
  { path: "/channel/:id", Page: lazyPage(loadChannel, "Channel"), placeholder: <ChannelSkeleton /> },
  { path: "/settings", Page: lazyPage(loadSettings, "Settings"), placeholder: null },
  { path: "/scripts", Page: lazyPage(loadScripts, "Scripts"), placeholder: <ScriptsSkeleton />, reads: startScrapedTabReads },
  { path: "/voicelab", Page: lazyPage(loadVoiceLab, "VoiceLab"), placeholder: null },
  { path: "/vault", Page: lazyPage(loadVault, "Vault"), placeholder: null },
  { path: "/niches", Page: lazyPage(loadNiches, "Niches"), placeholder: null },
];

function GuardedPage({ Page, placeholder, reads }: Omit<LazyRoute, "path">) {
  // A new boundary on each visit, so a failed page is tried afresh when the user comes back.
  const { key } = useLocation();
  const client = useQueryClient();
  return (
    <ErrorBoundary key={key}>
      <Suspense fallback={placeholder}>
        <Page placeholder={placeholder} startReads={reads && (() => reads(client))} />
      </Suspense>
    </ErrorBoundary>
  );
}

/** Exact paths only: an unknown path shows the layout with an empty content area. */
export function AppRoutes() {
  usePagePreload();
  return (
    <Routes>
      <Route path="/" element={<HomePage />} />
      {LAZY_ROUTES.map(({ path, Page, placeholder, reads }) => (
        <Route key={path} path={path} element={<GuardedPage Page={Page} placeholder={placeholder} reads={reads} />} />
      ))}
      <Route path="*" element={null} />
    </Routes>
  );
}
