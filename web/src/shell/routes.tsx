import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { Suspense, useEffect, useRef, type ComponentType, type ReactNode } from "react";
import { Route, Routes, useLocation } from "react-router-dom";
import { startScrapedTabReads } from "../data/scrapedTabReads";
import { ErrorBoundary } from "./ErrorBoundary";
import { whenIdle } from "./idle";
import { pageFromModule, pickComponent, type PageModule, type PageProps } from "./pageModule";
import { ChannelSkeleton, ResearchSkeleton, ScriptsSkeleton } from "./Skeletons";
import { formatDate } from "./widgets/utils";

// Page modules are looked up at build time; a page whose module is not there yet leaves the
// content area empty. Every page but Home (which comes with the shell's own module) is split into a
// module loaded on first visit.
const homeModules = import.meta.glob<PageModule>("../home/HomePage.tsx", { eager: true });
const pageLoaders = {
  ...import.meta.glob<PageModule>("../research/Research.tsx"),
  ...import.meta.glob<PageModule>("../channel/Channel.tsx"),
  ...import.meta.glob<PageModule>("../scripts/Scripts.tsx"),
  ...import.meta.glob<PageModule>("../voicelab/VoiceLab.tsx"),
  ...import.meta.glob<PageModule>("../vault/Vault.tsx"),
  ...import.meta.glob<PageModule>("../niches/Niches.tsx"),
  ...import.meta.glob<PageModule>("./settings/Settings.tsx"),
};

const pagePreloads = new Map<string, () => Promise<unknown>>();

function lazyPage(path: string, name: string): ComponentType<PageProps> | null {
  const load = pageLoaders[path];
  if (!load) return null;
  const { Page, loadPage } = pageFromModule(load, name);
  pagePreloads.set(path, loadPage);
  return Page;
}

// The list pages' modules are loaded once the shell is idle, one per idle moment, Research first
// (most visits start there): a visit then renders its page without fetching and compiling code.
const PRELOADED_PAGES = ["../research/Research.tsx", "../scripts/Scripts.tsx", "../niches/Niches.tsx", "../channel/Channel.tsx"];
// After a navigation the preloads wait this long before looking for an idle moment again, so a
// module's compile does not land in the middle of the visited page's first loads and renders.
const PRELOAD_PAUSE_MS = 1500;

let pagesPreloaded = 0;
let dateFormatWarmed = false;

function usePagePreload() {
  const { pathname } = useLocation();
  const opened = useRef(false);
  useEffect(() => {
    let cancel = () => {};
    let stopped = false;
    const next = () => {
      if (stopped || pagesPreloaded >= PRELOADED_PAGES.length) return;
      cancel = whenIdle(() => {
        const load = pagePreloads.get(PRELOADED_PAGES[pagesPreloaded++]);
        void (load ? load() : Promise.resolve())
          .catch(() => {})
          .then(next);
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

const homeModule = homeModules["../home/HomePage.tsx"];
const HomePage = homeModule ? pickComponent(homeModule, "HomePage") : null;

interface LazyRoute {
  path: string;
  Page: ComponentType<PageProps> | null;
  placeholder: ReactNode;
  /** The page's first reads, started beside its module's download on a visit that waits for it. */
  reads?: (client: QueryClient) => void;
}

export const LAZY_ROUTES: LazyRoute[] = [
  { path: "/research", Page: lazyPage("../research/Research.tsx", "Research"), placeholder: <ResearchSkeleton /> },
  { path: "/channel/:id", Page: lazyPage("../channel/Channel.tsx", "Channel"), placeholder: <ChannelSkeleton /> },
  { path: "/settings", Page: lazyPage("./settings/Settings.tsx", "Settings"), placeholder: null },
  { path: "/scripts", Page: lazyPage("../scripts/Scripts.tsx", "Scripts"), placeholder: <ScriptsSkeleton />, reads: startScrapedTabReads },
  { path: "/voicelab", Page: lazyPage("../voicelab/VoiceLab.tsx", "VoiceLab"), placeholder: null },
  { path: "/vault", Page: lazyPage("../vault/Vault.tsx", "Vault"), placeholder: null },
  { path: "/niches", Page: lazyPage("../niches/Niches.tsx", "Niches"), placeholder: null },
];

function GuardedPage({ Page, placeholder, reads }: Omit<LazyRoute, "path" | "Page"> & { Page: ComponentType<PageProps> }) {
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
      <Route path="/" element={HomePage ? <HomePage /> : null} />
      {LAZY_ROUTES.map(({ path, Page, placeholder, reads }) => (
        <Route
          key={path}
          path={path}
          element={Page ? <GuardedPage Page={Page} placeholder={placeholder} reads={reads} /> : null}
        />
      ))}
      <Route path="*" element={null} />
    </Routes>
  );
}
