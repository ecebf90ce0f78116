import { useMemo, useReducer } from "react";
import type { ChartMode } from "./ChannelsPanel";
import type { GrowthMetric, Range } from "./researchStats";

export type ResearchSide = "competitors" | "my-channels";

/** What the page shows: which side, the archive or a category, and the overview's choices. */
export interface ResearchViewState {
  side: ResearchSide;
  archiveOpen: boolean;
  openCategoryId: number | null;
  chartMode: ChartMode;
  range: Range;
  chartFilter: number | null;
  metric: GrowthMetric;
  page: number;
  hiddenFromGraph: ReadonlySet<number>;
  hiddenFromChannelView: ReadonlySet<number>;
}

type ViewAction =
  | { type: "side"; side: ResearchSide }
  | { type: "archive"; open: boolean }
  | { type: "openCategory"; id: number | null }
  | { type: "chartMode"; mode: ChartMode }
  | { type: "range"; range: Range }
  | { type: "chartFilter"; categoryId: number | null }
  | { type: "metric"; metric: GrowthMetric }
  | { type: "page"; page: number }
  | { type: "toggleHiddenFromGraph"; id: number }
  | { type: "toggleHiddenFromChannelView"; id: number };

const INITIAL: ResearchViewState = {
  side: "competitors",
  archiveOpen: false,
  openCategoryId: null,
  chartMode: "channels",
  range: "28D",
  chartFilter: null,
  metric: "views",
  page: 0,
  hiddenFromGraph: new Set(),
  hiddenFromChannelView: new Set(),
};

const toggled = (set: ReadonlySet<number>, id: number) => {
  const next = new Set(set);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
};

export function researchView(state: ResearchViewState, action: ViewAction): ResearchViewState {
  switch (action.type) {
    case "side":
      return { ...state, side: action.side };
    case "archive":
      return { ...state, archiveOpen: action.open };
    case "openCategory":
      return { ...state, openCategoryId: action.id };
    case "chartMode":
      // each mode pages its own cards
      return { ...state, chartMode: action.mode, page: 0 };
    case "range":
      return { ...state, range: action.range };
    case "chartFilter":
      return { ...state, chartFilter: action.categoryId };
    case "metric":
      return { ...state, metric: action.metric };
    case "page":
      return { ...state, page: action.page };
    case "toggleHiddenFromGraph":
      return { ...state, hiddenFromGraph: toggled(state.hiddenFromGraph, action.id) };
    case "toggleHiddenFromChannelView":
      return { ...state, hiddenFromChannelView: toggled(state.hiddenFromChannelView, action.id) };
  }
}

/** The page's view state and its changes (their handlers keep their identity from render to render). */
export function useResearchView() {
  const [state, dispatch] = useReducer(researchView, INITIAL);
  const actions = useMemo(
    () => ({
      setSide: (side: ResearchSide) => dispatch({ type: "side", side }),
      setArchiveOpen: (open: boolean) => dispatch({ type: "archive", open }),
      openCategory: (id: number | null) => dispatch({ type: "openCategory", id }),
      setChartMode: (mode: ChartMode) => dispatch({ type: "chartMode", mode }),
      setRange: (range: Range) => dispatch({ type: "range", range }),
      setChartFilter: (categoryId: number | null) => dispatch({ type: "chartFilter", categoryId }),
      setMetric: (metric: GrowthMetric) => dispatch({ type: "metric", metric }),
      setPage: (page: number) => dispatch({ type: "page", page }),
      toggleHiddenFromGraph: (id: number) => dispatch({ type: "toggleHiddenFromGraph", id }),
      toggleHiddenFromChannelView: (id: number) => dispatch({ type: "toggleHiddenFromChannelView", id }),
    }),
    [],
  );
  return { ...state, ...actions };
}

export type ResearchView = ReturnType<typeof useResearchView>;
