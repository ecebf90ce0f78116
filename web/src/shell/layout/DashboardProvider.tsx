import { createContext, useContext, useState, type ReactNode } from "react";

export type DashboardView = "chat" | "work";

interface DashboardContextValue {
  activeView: DashboardView;
  setActiveView: (view: DashboardView) => void;
  historyPanelOpen: boolean;
  setHistoryPanelOpen: (open: boolean) => void;
}

const DashboardContext = createContext<DashboardContextValue | null>(null);

export function DashboardProvider({ children }: { children: ReactNode }) {
  const [activeView, setActiveView] = useState<DashboardView>("chat");
  const [historyPanelOpen, setHistoryPanelOpen] = useState(false);
  return (
    <DashboardContext.Provider value={{ activeView, setActiveView, historyPanelOpen, setHistoryPanelOpen }}>
      {children}
    </DashboardContext.Provider>
  );
}

export function useDashboardView(): DashboardContextValue {
  const value = useContext(DashboardContext);
  if (!value) throw new Error("useDashboardView must be used within a DashboardProvider");
  return value;
}
