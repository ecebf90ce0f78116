import { useCallback, useEffect, useRef, useState } from "react";
import { hasData, type ChannelFigures } from "./useChannelLoads";

/**
 * Which view is chosen (a channel, or all of them when null) and which is shown: a view whose figures
 * have not arrived yet is shown once they have, and each showing replays the cards' and chart's entry.
 */
export function useViewSelection(figures: ChannelFigures, later: (change: () => void) => void) {
  const [selectedView, setSelectedView] = useState<string | null>(null);
  const [shownView, setShownView] = useState<string | null>(null);
  const [pending, setPending] = useState<{ view: string | null; id: number } | null>(null);
  const [waiting, setWaiting] = useState(false);
  const [statsAnim, setStatsAnim] = useState(0);
  const [chartAnim, setChartAnim] = useState(0);

  const pendingSeq = useRef(0);

  // after the loads' own changes, which wait for the next frame
  const showSelectedAgain = useCallback(
    () =>
      later(() => {
        setShownView(selectedRef.current);
        setStatsAnim((n) => n + 1);
        setChartAnim((n) => n + 1);
      }),
    [later],
  );
  const selectedRef = useRef(selectedView);
  selectedRef.current = selectedView;
  const showSelected = useCallback(() => setShownView(selectedRef.current), []);

  const selectView = (view: string | null) => {
    if (view === selectedView) return;
    setSelectedView(view);
    const id = ++pendingSeq.current;
    setPending({ view, id });
    if (hasData(view, figures)) {
      setShownView(view);
      setWaiting(false);
      setStatsAnim((n) => n + 1);
      setChartAnim((n) => n + 1);
    } else {
      setWaiting(true);
    }
  };

  useEffect(() => {
    if (!waiting || !pending || pending.id !== pendingSeq.current) return;
    if (!hasData(pending.view, figures)) return;
    setShownView(pending.view);
    setWaiting(false);
    setStatsAnim((n) => n + 1);
    setChartAnim((n) => n + 1);
  }, [waiting, pending, figures]);

  /** A removed channel's view gives way to all channels. */
  const deselect = (id: string) => {
    if (selectedView === id) {
      setSelectedView(null);
      setShownView(null);
      setWaiting(false);
      pendingSeq.current++;
    }
  };

  const replayChart = useCallback(() => setChartAnim((n) => n + 1), []);

  return { selectedView, shownView, waiting, statsAnim, chartAnim, selectView, showSelected, showSelectedAgain, deselect, replayChart };
}
