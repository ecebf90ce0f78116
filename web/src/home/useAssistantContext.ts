import { useQuery } from "@tanstack/react-query";
import { useCallback, useMemo } from "react";
import {
  getLastRewriteSession,
  getMyConnectedChannels,
  getRewriteMessages,
  getVoiceLabSession,
  useSavedChannels,
} from "../data";
import { useNiches } from "../data/niches";
import { buildAppContext, buildAssistantSystemPrompt } from "./assistantPrompt";

const FIVE_MINUTES = 5 * 60 * 1000;
const THIRTY_SECONDS = 30 * 1000;

/**
 * Query keys of the cached reads behind the assistant's app context. Saved channels are not among them:
 * the context reads the data layer's own list, so a channel saved or removed anywhere reaches it at once.
 */
export const assistantContextKeys = {
  myConnectedChannels: ["myConnectedChannels"],
  voiceLabSession: ["voiceLabSession"],
  lastRewriteSession: ["lastRewriteSession"],
  rewriteMessages: (categoryId: number | undefined) => ["rewriteMessages", categoryId],
} as const;

/**
 * The app-context text, rebuilt whenever one of its cached reads changes. A read that fails or has
 * not arrived yet counts as empty.
 */
export function useAssistantContext() {
  const saved = useSavedChannels();
  const mine = useQuery({
    queryKey: assistantContextKeys.myConnectedChannels,
    queryFn: getMyConnectedChannels,
    staleTime: FIVE_MINUTES,
  });
  const voiceLab = useQuery({
    queryKey: assistantContextKeys.voiceLabSession,
    queryFn: () => getVoiceLabSession(),
    staleTime: THIRTY_SECONDS,
  });
  const lastRewrite = useQuery({
    queryKey: assistantContextKeys.lastRewriteSession,
    queryFn: getLastRewriteSession,
    staleTime: THIRTY_SECONDS,
  });
  const categoryId = lastRewrite.data?.categoryId;
  const rewrite = useQuery({
    queryKey: assistantContextKeys.rewriteMessages(categoryId),
    queryFn: () => getRewriteMessages(categoryId as number),
    enabled: categoryId !== undefined,
    staleTime: THIRTY_SECONDS,
  });
  const niches = useNiches();

  const contextString = useMemo(
    () =>
      buildAppContext({
        trackedChannels: saved.data,
        myChannels: mine.data,
        voiceLabSession: voiceLab.data,
        rewriteMessages: categoryId === undefined ? [] : rewrite.data,
        niches: niches.data,
      }),
    [saved.data, mine.data, voiceLab.data, categoryId, rewrite.data, niches.data],
  );

  const buildPrompt = useCallback((channelText?: string) => buildAssistantSystemPrompt(channelText, contextString), [
    contextString,
  ]);

  return { contextString, buildAssistantSystemPrompt: buildPrompt };
}
