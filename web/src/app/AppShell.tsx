import { useEffect } from "react";
import { AppLayout } from "../shell/layout/AppLayout";
import { MinimumVersionGate } from "../shell/MinimumVersionGate";
import { AppRoutes } from "./routes";
import { UpdateBanner } from "../shell/update/UpdateBanner";

export const RESIZE_SETTLE_MS = 150;

/** While the window is being resized, decorative layers and animations are switched off. */
function useResizeMarker() {
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onResize = () => {
      document.body.classList.add("is-resizing");
      clearTimeout(timer);
      timer = setTimeout(() => document.body.classList.remove("is-resizing"), RESIZE_SETTLE_MS);
    };
    window.addEventListener("resize", onResize);
    return () => {
      window.removeEventListener("resize", onResize);
      clearTimeout(timer);
      document.body.classList.remove("is-resizing");
    };
  }, []);
}

export function AppShell() {
  useResizeMarker();
  return (
    <MinimumVersionGate>
      <UpdateBanner />
      <AppLayout>
        <AppRoutes />
      </AppLayout>
    </MinimumVersionGate>
  );
}
