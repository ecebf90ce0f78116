import { lazy, Suspense, useEffect, useState, type ComponentType, type ReactNode } from "react";
import { Route, Routes, useLocation } from "react-router-dom";
import { ErrorBoundary } from "./ErrorBoundary";
import { whenIdle } from "./idle";
import { ChannelSkeleton, ResearchSkeleton, ScriptsSkeleton } from "./Skeletons";

type PageModule = Record<string, unknown>;

// Page modules are looked up at build time; a page whose module is not there yet leaves the
// content area empty. Every page but Home is split into a module loaded on first visit.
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

function pickComponent(module: PageModule, name: string): ComponentType {
  const component = (module.default ?? module[name]) as ComponentType | undefined;
  if (!component) throw new Error(`Page module has no ${name} component`);
  return component;
}

const pagePreloads = new Map<string, () => Promise<unknown>>();

/**
 * A page in a module of its own. Once the module is in, a visit renders the page at once: no
 * fallback, and so none of React's minimum display time of a shown fallback before the page.
 */
function lazyPage(path: string, name: string): ComponentType | null {
  const load = pageLoaders[path];
  if (!load) return null;
  let loaded: ComponentType | null = null;
  const loadPage = async () => (loaded ??= pickComponent(await load(), name));
  pagePreloads.set(path, loadPage);
  const Lazy = lazy(async () => ({ default: await loadPage() }));
  return function Page() {
    // chosen once per visit, so a module arriving later never swaps the component of a shown page
    const [Component] = useState<ComponentType>(() => loaded ?? Lazy);
    return <Component />;
  };
}

// The list pages' modules are loaded once the shell is idle, one per idle moment, Research first
// (most visits start there): a visit then renders its page without fetching and compiling code.
const PRELOADED_PAGES = ["../research/Research.tsx", "../scripts/Scripts.tsx", "../niches/Niches.tsx", "../channel/Channel.tsx"];

function usePagePreload() {
  useEffect(() => {
    let cancel = () => {};
    let stopped = false;
    const next = (i: number) => {
      if (stopped || i >= PRELOADED_PAGES.length) return;
      cancel = whenIdle(() => {
        const load = pagePreloads.get(PRELOADED_PAGES[i]);
        void (load ? load() : Promise.resolve())
          .catch(() => {})
          .then(() => next(i + 1));
      }, 2000);
    };
    next(0);
    return () => {
      stopped = true;
      cancel();
    };
  }, []);
}

const homeModule = homeModules["../home/HomePage.tsx"];
const HomePage = homeModule ? pickComponent(homeModule, "HomePage") : null;

interface LazyRoute {
  path: string;
  Page: ComponentType | null;
  placeholder: ReactNode;
}

export const LAZY_ROUTES: LazyRoute[] = [
  { path: "/research", Page: lazyPage("../research/Research.tsx", "Research"), placeholder: <ResearchSkeleton /> },
  { path: "/channel/:id", Page: lazyPage("../channel/Channel.tsx", "Channel"), placeholder: <ChannelSkeleton /> },
  { path: "/settings", Page: lazyPage("./settings/Settings.tsx", "Settings"), placeholder: null },
  { path: "/scripts", Page: lazyPage("../scripts/Scripts.tsx", "Scripts"), placeholder: <ScriptsSkeleton /> },
  { path: "/voicelab", Page: lazyPage("../voicelab/VoiceLab.tsx", "VoiceLab"), placeholder: null },
  { path: "/vault", Page: lazyPage("../vault/Vault.tsx", "Vault"), placeholder: null },
  { path: "/niches", Page: lazyPage("../niches/Niches.tsx", "Niches"), placeholder: null },
];

function GuardedPage({ Page, placeholder }: { Page: ComponentType; placeholder: ReactNode }) {
  // A new boundary on each visit, so a failed page is tried afresh when the user comes back.
  const { key } = useLocation();
  return (
    <ErrorBoundary key={key}>
      <Suspense fallback={placeholder}>
        <Page />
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
      {LAZY_ROUTES.map(({ path, Page, placeholder }) => (
        <Route
          key={path}
          path={path}
          element={Page ? <GuardedPage Page={Page} placeholder={placeholder} /> : null}
        />
      ))}
      <Route path="*" element={null} />
    </Routes>
  );
}
