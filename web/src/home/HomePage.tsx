import { PageTransition } from "../shell/PageTransition";
import { useDashboardView } from "../shell/layout/DashboardProvider";
import { AssistantChat } from "./AssistantChat";
import "./home.css";
import { WorkView } from "./WorkView";

/** Home ("/"): the assistant chat or the to-do board, switched at the top right. */
export function HomePage() {
  const { activeView, setActiveView, historyPanelOpen } = useDashboardView();
  return (
    <PageTransition className="home-page">
      {!historyPanelOpen && (
        <div className="home-toggle" role="tablist">
          {(["chat", "work"] as const).map((view) => (
            <button
              key={view}
              type="button"
              role="tab"
              aria-selected={activeView === view}
              className={activeView === view ? "active" : undefined}
              onClick={() => setActiveView(view)}
            >
              {view === "chat" ? "Chat" : "Work"}
            </button>
          ))}
        </div>
      )}
      {activeView === "chat" ? <AssistantChat /> : <WorkView />}
    </PageTransition>
  );
}
