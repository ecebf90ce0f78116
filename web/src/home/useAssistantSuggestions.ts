import { useCallback, useEffect, useRef, useState } from "react";
import { getLastShownSuggestions, recordSuggestionClick, storeLastShownSuggestions, type ConnectedChannel } from "../data";
import {
  availableSuggestions as available,
  CHANNEL_CHOICE_ACTIONS,
  parseLastShown,
  pickSuggestions,
  type AssistantSuggestion,
  type SuggestionId,
} from "./suggestions";

export interface SuggestionContext {
  channels: ConnectedChannel[];
  selectedChannelId: string | null;
  pendingAction: SuggestionId | null;
  followUpStep: number;
  followUpData: Record<string, string>;
}

const blank = (channels: ConnectedChannel[]): SuggestionContext => ({
  channels,
  selectedChannelId: null,
  pendingAction: null,
  followUpStep: 0,
  followUpData: {},
});

/** The action state a chip starts with, by id and number of connected channels. */
export function startState(id: SuggestionId, channels: ConnectedChannel[]): SuggestionContext {
  const needsChannel = ASSISTANT_NEEDS_CHANNEL.has(id);
  if (CHANNEL_CHOICE_ACTIONS.has(id) && channels.length > 1) return { ...blank(channels), pendingAction: id, followUpStep: 0 };
  if (needsChannel && channels.length === 1) {
    return { ...blank(channels), pendingAction: id, selectedChannelId: channels[0].id, followUpStep: 1 };
  }
  return { ...blank(channels), pendingAction: id, followUpStep: 1 };
}

const ASSISTANT_NEEDS_CHANNEL: ReadonlySet<SuggestionId> = new Set<SuggestionId>([
  "analyse_top_performing",
  "analyse_hooks_payoff",
  "review_patterns",
  "compare_channels",
  "why_growing_slowly",
]);

/** The welcome screen's chips and the state of the guided action a chip started. */
export function useAssistantSuggestions(
  channels: ConnectedChannel[] | undefined,
  random: () => number = Math.random,
) {
  const list = channels ?? [];
  const [suggestions, setSuggestions] = useState<AssistantSuggestion[]>([]);
  const [context, setContext] = useState<SuggestionContext>(() => blank(list));
  const contextRef = useRef(context);
  const update = (next: SuggestionContext) => {
    contextRef.current = next;
    setContext(next);
  };
  const availableNow = available(list.length);
  const picked = useRef(false);

  const refreshSuggestions = useCallback(async () => {
    const choices = available(channels?.length ?? 0);
    if (choices.length === 0) return;
    try {
      const last = parseLastShown(await getLastShownSuggestions());
      const pick = pickSuggestions(choices, last, 3, random);
      setSuggestions(pick);
      await storeLastShownSuggestions(pick.map((s) => s.id));
    } catch (err) {
      console.error("Failed to refresh suggestions:", err);
    }
  }, [channels, random]);

  // One pick per opening of the chat view, once the connected channels are known.
  useEffect(() => {
    if (!channels || picked.current) return;
    picked.current = true;
    void refreshSuggestions();
  }, [channels, refreshSuggestions]);

  useEffect(() => {
    update({ ...contextRef.current, channels: channels ?? [] });
  }, [channels]);

  const startAction = useCallback(
    (id: SuggestionId) => {
      recordSuggestionClick(id).catch((err) => console.error("Failed to record suggestion click:", err));
      const next = startState(id, channels ?? []);
      update(next);
      return next;
    },
    [channels],
  );
  const selectChannel = useCallback((channelId: string) => {
    update({ ...contextRef.current, selectedChannelId: channelId, followUpStep: 1 });
  }, []);
  const addFollowUpData = useCallback((key: string, value: string) => {
    const c = contextRef.current;
    update({ ...c, followUpData: { ...c.followUpData, [key]: value }, followUpStep: c.followUpStep + 1 });
  }, []);
  const resetContext = useCallback(() => update(blank(contextRef.current.channels)), []);

  return {
    suggestions,
    availableSuggestions: availableNow,
    channels: list,
    context,
    contextRef,
    startAction,
    selectChannel,
    addFollowUpData,
    resetContext,
    isInitialized: suggestions.length > 0,
    refreshSuggestions,
  };
}
