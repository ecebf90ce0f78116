import { useLayoutEffect, useState, type ComponentType, type ReactNode } from "react";

export type PageModule = Record<string, unknown>;

function pickComponent(module: PageModule, name: string): ComponentType {
  const component = (module.default ?? module[name]) as ComponentType | undefined;
  if (!component) throw new Error(`Page module has no ${name} component`);
  return component;
}

export type PageProps = {
  placeholder: ReactNode;
  /** Starts the page's first reads while its module loads, so they run beside the download. */
  startReads?: () => void;
};

/**
 * A page whose module `load` brings. Once the module is in, a visit renders the page at once; before
 * that the visit shows `placeholder` and swaps in the page as soon as the module arrives. The wait is
 * kept in the page's own state rather than a Suspense fallback: React holds a revealed fallback's
 * content back for a further 300 ms, which a visit made while the module loads would wait through.
 * A visit that has to wait for the module calls `startReads` as it asks for the module; a visit to a
 * loaded page leaves its reads to the page, which starts them in its first commit.
 * A module that fails to load is thrown from the render, to the page's error boundary. A module may
 * export a `warmUp` for the moments before its first visit (see `takeWarmUp`).
 */
export function pageFromModule(load: () => Promise<PageModule>, name: string) {
  let loaded: ComponentType | null = null;
  let warmUp: (() => void) | null = null;
  const loadPage = async () => {
    if (loaded) return loaded;
    const module = await load();
    loaded ??= pickComponent(module, name);
    if (typeof module.warmUp === "function") warmUp = module.warmUp as () => void;
    return loaded;
  };
  /**
   * The loaded module's `warmUp`, handed out once: work the page's first visit would otherwise do,
   * such as running its code for the first time; null when it has none.
   */
  const takeWarmUp = () => {
    const run = warmUp;
    warmUp = null;
    return run;
  };
  function Page({ placeholder, startReads }: PageProps) {
    // once known, the component stays for the whole visit
    const [Component, setComponent] = useState<ComponentType | null>(() => loaded);
    const [failure, setFailure] = useState<{ error: unknown } | null>(null);
    // asked for in the commit that shows the placeholder, not after its paint
    useLayoutEffect(() => {
      if (Component) return;
      let current = true;
      startReads?.();
      loadPage().then(
        (component) => current && setComponent(() => component),
        (error: unknown) => current && setFailure({ error }),
      );
      return () => {
        current = false;
      };
    }, [Component]);
    if (failure) throw failure.error;
    return Component ? <Component /> : placeholder;
  }
  return { Page, loadPage, takeWarmUp };
}
