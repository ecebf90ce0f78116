import { CloudOff } from "lucide-react";
import { useCallback, useMemo } from "react";
import { useNavigate } from "react-router-dom";
import { useAuth } from "../shell/auth/AuthProvider";
import { PageTransition } from "../shell/PageTransition";
import { categoryColor } from "../shell/widgets/categoryColors";
import { AvatarsChecked } from "./avatarsChecked";
import { ArchiveView } from "./ArchiveView";
import { CategoryDetail } from "./CategoryDetail";
import { lookupNoticeText } from "./lookupNotice";
import { MyChannelsDashboard } from "./mychannels/MyChannelsDashboard";
import { warmUpCharts } from "./PerformanceChart";
import { ResearchHeader } from "./ResearchHeader";
import { ResearchOverlays } from "./ResearchOverlays";
import { ResearchOverview } from "./ResearchOverview";
import { useResearchActions } from "./useResearchActions";
import { useResearchData } from "./useResearchData";
import { useResearchDialogs } from "./useResearchDialogs";
import { useResearchFigures } from "./useResearchFigures";
import { useResearchView } from "./useResearchView";
import "../shell/widgets/common.css";
import "./research.css";

export default function Research() {
  const navigate = useNavigate();
  const { session } = useAuth();
  const token = session?.access_token ?? "";
  const data = useResearchData(token);
  const { categories, channelsByCategory, avatars, avatarsChecked, viewHistory, loading, historySyncing, historyPending, lookupFailures } = data;
  const view = useResearchView();
  const figures = useResearchFigures({ categories, channelsByCategory, viewHistory, loading, historySyncing, view });
  const { firstCategory } = figures;
  const actions = useResearchActions({ data, view, firstCategory });
  const dialogs = useResearchDialogs();
  const { openMenu } = dialogs;

  const openChannel = useCallback((id: string) => navigate(`/channel/${id}`), [navigate]);
  const { tracked } = figures;
  const lookupNotice = useMemo(() => lookupNoticeText(lookupFailures, tracked), [lookupFailures, tracked]);

  const openCategory = view.openCategoryId !== null ? categories.find((c) => c.id === view.openCategoryId) : undefined;
  const competitors = view.archiveOpen ? (
    <ArchiveView
      categories={actions.archivedCategories.data ?? []}
      channels={actions.archivedChannels.data ?? []}
      loading={actions.archivedCategories.isLoading || actions.archivedChannels.isLoading}
      onCategoryMenu={(e, category) => openMenu(e, { kind: "archivedCategory", category })}
      onChannelMenu={(e, channel) => openMenu(e, { kind: "archivedChannel", channel })}
    />
  ) : openCategory ? (
    <CategoryDetail
      category={openCategory}
      color={categoryColor(openCategory.color, categories.indexOf(openCategory))}
      channels={channelsByCategory[openCategory.id] ?? []}
      loading={loading}
      history={viewHistory}
      pending={historyPending}
      avatars={avatars}
      onBack={() => view.openCategory(null)}
      onOpen={openChannel}
      onMenu={(e, channel) => openMenu(e, { kind: "channel", channel })}
    />
  ) : (
    <ResearchOverview
      categories={categories}
      channelsByCategory={channelsByCategory}
      viewHistory={viewHistory}
      historyPending={historyPending}
      historySyncing={historySyncing}
      avatars={avatars}
      loading={loading}
      view={view}
      figures={figures}
      actions={actions}
      dialogs={dialogs}
      openChannel={openChannel}
    />
  );

  return (
    <PageTransition className="research-page" hold={loading}>
      <ResearchHeader side={view.side} onSide={view.setSide} archiveOpen={view.archiveOpen} onToggleArchive={actions.toggleArchive} token={token} />
      {view.side === "competitors" && !view.archiveOpen && lookupNotice && (
        <div className="notice notice--warning research-notice" role="status" data-testid="research-lookup-notice">
          <CloudOff size={16} aria-hidden="true" />
          {lookupNotice}
        </div>
      )}
      {view.side === "competitors" ? <AvatarsChecked.Provider value={avatarsChecked}>{competitors}</AvatarsChecked.Provider> : <MyChannelsDashboard />}
      <ResearchOverlays categories={categories} view={view} actions={actions} dialogs={dialogs} openChannel={openChannel} firstCategory={firstCategory} />
    </PageTransition>
  );
}

export { Research };

/** Before the first visit, at an idle moment: the page's first figures bring its first chart. */
export function warmUp(): void {
  warmUpCharts();
}
