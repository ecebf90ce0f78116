import type { ReactNode } from "react";
import { AmbientOverlay } from "../theme/AmbientOverlay";
import { DashboardProvider } from "./DashboardProvider";
import { Dock } from "./Dock";

export function AppLayout({ children }: { children: ReactNode }) {
  return (
    <DashboardProvider>
      <div className="app-layout">
        <AmbientOverlay />
        <div className="app-layout__glow app-layout__glow--low" />
        <div className="app-layout__glow app-layout__glow--high" />
        <Dock />
        <div className="app-layout__content">
          <main className="app-layout__page" data-testid="page-area">
            {children}
          </main>
        </div>
      </div>
    </DashboardProvider>
  );
}
