import { useQueryClient } from "@tanstack/react-query";
import { AnimatePresence, motion } from "framer-motion";
import { useCallback, useRef, useState, type MouseEvent } from "react";
import { deleteMyConnectedChannel, refreshMyConnectedChannels, updateMyChannelColor, useSettings } from "../../data";
import { useAuth } from "../../shell/auth/AuthProvider";
import { AddChannelDialog } from "./AddChannelDialog";
import { ChannelBar } from "./ChannelBar";
import { ColorPicker } from "./ColorPicker";
import { ConnectYouTubeDialog } from "./ConnectYouTubeDialog";
import { EmptyState } from "./EmptyState";
import { ErrorBanner } from "./ErrorBanner";
import { channelColor, rangeOf } from "./myChannelsMath";
import { Panels } from "./Panels";
import { PerformanceChartCard } from "./PerformanceChartCard";
import { Placeholders } from "./Placeholders";
import { StatCards } from "./StatCards";
import { useChannelAdding } from "./useChannelAdding";
import { hasData, useChannelLoads } from "./useChannelLoads";
import { useRangeChart } from "./useRangeChart";
import { useShownFigures } from "./useShownFigures";
import { useVideoDetail } from "./useVideoDetail";
import { useViewSelection } from "./useViewSelection";
import { VideoPanel } from "./VideoPanel";
import { ViewFailure } from "./ViewFailure";
import "./myChannels.css";
import { errorText } from "../../platform";

/** The user's own channels: analytics per range, a local cache, adding, connecting and colours. */
export function MyChannelsDashboard() {
  const queryClient = useQueryClient();
  const settings = useSettings();
  const { session } = useAuth();
  const sessionToken = session?.access_token ?? "";
  const clientId = settings.data?.google_client_id || undefined;
  const clientSecret = settings.data?.google_client_secret || undefined;

  const [error, setError] = useState<string | null>(null);
  const [picker, setPicker] = useState<{ id: string; x: number; y: number } | null>(null);

  // the opening shows the view selected by then; the selection is held below the loads it waits for
  const showOpened = useRef(() => {});
  const loads = useChannelLoads({ queryClient, sessionToken, clientId, clientSecret, settingsPending: settings.isPending, setError, onOpened: showOpened });
  const { channels, channelsRef, putChannels, figures, loadingSet, initialLoading, refreshing, refresh, busy, viewIds, failureOf, retry } = loads;
  const { selectedView, shownView, waiting, statsAnim, chartAnim, selectView, showSelected, showSelectedAgain, deselect, replayChart } =
    useViewSelection(figures, loads.later);
  showOpened.current = showSelected;

  const colorOf = useCallback((id: string) => channelColor(channels, id), [channels]);
  const { range, chooseRange, shownIds, chartData, chartState, metrics, chartMetric, chooseMetric, chartAll, chartSingle, retrySeries } = useRangeChart(
    loads,
    shownView,
    colorOf,
    replayChart,
  );
  const { totals, panels, panelsLoading } = useShownFigures(figures, loads.errorOrder, shownView, shownIds, chartData.series, busy);
  const { video, videoLoading, videoDetails, videoError, openVideo, closeVideo } = useVideoDetail(loads);
  const { addOpen, setAddOpen, connectOpen, setConnectOpen, inputProps, openAdd, openConnect, connected } = useChannelAdding(
    { queryClient, sessionToken, clientId, clientSecret, setError, showSelectedAgain },
    loads,
  );

  const removeChannel = async (id: string) => {
    setError(null);
    try {
      await deleteMyConnectedChannel(id);
    } catch (e) {
      console.error("[MyChannels] Failed to remove channel:", errorText(e));
      setError("Failed to remove channel");
      return;
    }
    loads.forget(id);
    deselect(id);
    void refreshMyConnectedChannels(queryClient);
  };

  const setColor = async (id: string, color: string) => {
    try {
      await updateMyChannelColor(id, color);
      putChannels(channelsRef.current.map((c) => (c.id === id ? { ...c, channel_color: color } : c)));
      replayChart();
      void refreshMyConnectedChannels(queryClient);
    } catch (e) {
      console.error("[MyChannels] Failed to update channel color:", errorText(e));
    } finally {
      setPicker(null);
    }
  };

  const openColorMenu = (e: MouseEvent, id: string) => {
    e.preventDefault();
    setPicker({ id, x: e.clientX, y: e.clientY });
  };

  const needsReconnect = channels.filter((c) => c.is_oauth && !c.refresh_token);
  const failure = initialLoading ? null : failureOf(selectedView);
  const showPlaceholders =
    initialLoading ||
    waiting ||
    selectedView !== shownView ||
    (!hasData(shownView, figures) && viewIds(shownView).some(busy));
  // a failure or the placeholders stand in the content's place
  const stand = failure !== null || showPlaceholders;
  // the all-channels view of a single channel is that channel's view
  const selectedName = channels.length === 1 ? channels[0].name : channels.find((c) => c.id === selectedView)?.name;

  const dialogs = (
    <>
      {addOpen && <AddChannelDialog error={error} input={inputProps} onClose={() => setAddOpen(false)} onConnect={openConnect} />}
      <ConnectYouTubeDialog
        isOpen={connectOpen}
        onClose={() => setConnectOpen(false)}
        onSuccess={(token) => void connected(token)}
        clientId={clientId}
        clientSecret={clientSecret}
      />
    </>
  );

  if (!initialLoading && channels.length === 0) {
    return (
      <>
        <EmptyState error={error} input={inputProps} onConnect={openConnect} />
        {dialogs}
      </>
    );
  }

  return (
    <div className="mc-dashboard" data-testid="my-channels-dashboard">
      <ErrorBanner text={error} />
      <p className="mc-info qr-muted qr-small">YouTube analytics data is typically delayed by 2-3 days</p>
      {needsReconnect.length > 0 && (
        <div className="mc-reconnect" data-testid="mc-reconnect">
          <span>
            {needsReconnect.map((c) => c.name).join(", ")} {needsReconnect.length === 1 ? "needs" : "need"} to be connected to Google again for
            full analytics.
          </span>
          <button type="button" className="btn btn--outline" onClick={() => setConnectOpen(true)}>
            Reconnect
          </button>
        </div>
      )}
      <ChannelBar
        channels={channels}
        colorOf={colorOf}
        selected={selectedView}
        loading={loadingSet}
        refreshing={refreshing}
        range={range}
        onSelect={selectView}
        onRemove={(id) => void removeChannel(id)}
        onColorMenu={openColorMenu}
        onAdd={openAdd}
        onRange={chooseRange}
        onRefresh={() => void refresh(selectedView)}
      />
      {/* placeholders and content cross-fade in one place; one content view still leaves before the next arrives */}
      <div className="mc-stage">
        <AnimatePresence>
          {stand && (
            // one key for both: a failure turns into placeholders (Retry) and back without a fade of its own
            <motion.div key="placeholders" initial={{ opacity: 0 }} animate={{ opacity: 1 }} exit={{ opacity: 0 }} transition={{ duration: 0.2 }}>
              {failure !== null ? (
                <ViewFailure
                  title={selectedName ? `Could not load the analytics of ${selectedName}` : "Could not load the analytics of your channels"}
                  text={failure}
                  onRetry={() => retry(viewIds(selectedView), () => true)}
                />
              ) : (
                <Placeholders />
              )}
            </motion.div>
          )}
        </AnimatePresence>
        <AnimatePresence mode="wait">
          {!stand && (
            <motion.div
              key={`view-${shownView ?? "all"}`}
              initial={{ opacity: 0 }}
              animate={{ opacity: 1 }}
              exit={{ opacity: 0 }}
              transition={{ duration: 0.2 }}
              data-testid="mc-content"
            >
              <StatCards a={totals.analytics} growths={totals.growths} animation={statsAnim} />
              <hr className="mc-divider" />
              <PerformanceChartCard
                metric={chartMetric}
                metrics={metrics}
                onMetric={chooseMetric}
                range={range}
                animation={chartAnim}
                state={chartState}
                cached={chartData.cached}
                onRetry={retrySeries}
                all={chartAll}
                single={chartSingle}
              />
              <hr className="mc-divider" />
              <Panels
                topVideos={panels.topVideos}
                countries={panels.countries}
                traffic={panels.traffic}
                errors={panels.errors}
                loading={panelsLoading}
                onVideo={openVideo}
              />
            </motion.div>
          )}
        </AnimatePresence>
      </div>
      {picker && <ColorPicker x={picker.x} y={picker.y} onPick={(c) => void setColor(picker.id, c)} onClose={() => setPicker(null)} />}
      <VideoPanel
        video={video}
        loading={videoLoading}
        details={videoDetails}
        error={videoError}
        rangeLabel={rangeOf(range).label}
        onClose={closeVideo}
      />
      {dialogs}
    </div>
  );
}
