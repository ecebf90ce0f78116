import { useCallback, useEffect, useRef } from "react";
import { useNavigate } from "react-router-dom";
import { loadTrendingNicheList, youtubeGetTopVideos, type ConnectedChannel } from "../data";
import { channelContextText, multiChannelContextText } from "./assistantPrompt";
import {
  fetchLatestShortTranscripts,
  fetchTopShortStats,
  fetchTopVideoTranscripts,
  getChannelAccessToken,
  GuidedActionError,
} from "./guidedData";
import {
  comparisonPrompt,
  dateRange,
  growthDiagnosisPrompt,
  hookPrompt,
  hooksPayoffPrompt,
  patternsPrompt,
  postingPlanPrompt,
  topicPlanPrompt,
  topShortPrompt,
  trendingNichesReply,
  type ComparisonData,
  type SuggestionId,
  type VideoTranscript,
} from "./suggestions";
import type { AssistantChatState, ShownMessage } from "./useAssistantChat";
import { useAssistantSuggestions } from "./useAssistantSuggestions";

const IDEATION = "/scripts?tab=ideation";
const NO_OAUTH_REPLY = "Analytics not available for this channel. Please connect via OAuth for full analytics access.";

/** The guided steps' own failures say what went wrong; any other failure reads "Unknown error". */
const guidedErrorText = (err: unknown) => (err instanceof GuidedActionError ? err.message : "Unknown error");
const sorry = (err: unknown) => `Sorry, I encountered an error: ${guidedErrorText(err)}. Please try again.`;

/** What each chip asks first when the user has several channels. */
const CHANNEL_QUESTIONS: Partial<Record<SuggestionId, string>> = {
  analyse_top_performing: "Which channel would you like me to analyse?",
  analyse_hooks_payoff: "Which channel should I analyse the hooks and payoffs for?",
  review_patterns: "Which channel should I review for patterns?",
  help_write_script: "Which channel are we writing for?",
  what_post_this_week: "Which channel should I create a posting plan for?",
  why_growing_slowly: "Which channel would you like me to diagnose?",
};

/** The guided actions the welcome screen's chips start, run inside the assistant chat. */
export function useGuidedActions(chat: AssistantChatState, channels: ConnectedChannel[] | undefined, random?: () => number) {
  const navigate = useNavigate();
  const s = useAssistantSuggestions(channels, random);
  const { recordMessage, askAssistant, conversationSnapshot, setBusy, nextClosingLine } = chat;
  // The conversation as it stood when the running action began: its prompt follows these messages,
  // not the lines the action itself has recorded since.
  const actionStartRef = useRef<ShownMessage[]>([]);
  const reply = useCallback((text: string) => recordMessage("assistant", text), [recordMessage]);
  const ask = useCallback(
    (prompt: string, channelText?: string) => askAssistant(prompt, channelText, true, false, actionStartRef.current),
    [askAssistant],
  );

  const analyseTopPerforming = useCallback(
    async (ch: ConnectedChannel) => {
      await reply(`Analysing your top performing Short from ${ch.name}...`);
      const stats = await fetchTopShortStats(ch);
      await ask(topShortPrompt(stats), channelContextText(ch));
      s.resetContext();
    },
    [reply, ask, s],
  );

  /** Progress line, transcripts, then the prompt (or the no-transcript reply); always a reset. */
  const analyseTranscripts = useCallback(
    async (
      progress: string,
      fetch: () => Promise<VideoTranscript[]>,
      prompt: (t: VideoTranscript[]) => string,
      none: string,
      ch: ConnectedChannel,
    ) => {
      await reply(progress);
      const transcripts = await fetch();
      if (transcripts.length === 0) await reply(`${none} ${nextClosingLine()}`);
      else await ask(prompt(transcripts), channelContextText(ch));
      s.resetContext();
    },
    [reply, ask, s, nextClosingLine],
  );

  const analyseHooksPayoff = useCallback(
    (ch: ConnectedChannel) =>
      analyseTranscripts(
        `Pulling transcripts from your top 5 videos on ${ch.name}...`,
        () => fetchTopVideoTranscripts(ch, 5),
        hooksPayoffPrompt,
        "I couldn't find any transcripts for your videos. Make sure your videos have captions available.",
        ch,
      ),
    [analyseTranscripts],
  );

  const reviewPatterns = useCallback(
    (ch: ConnectedChannel) =>
      analyseTranscripts(
        `Pulling transcripts from your last 5 videos on ${ch.name}...`,
        () => fetchLatestShortTranscripts(ch, 5),
        patternsPrompt,
        "I couldn't find any transcripts for your recent videos. Make sure your videos have captions available.",
        ch,
      ),
    [analyseTranscripts],
  );

  const planPostingWeek = useCallback(
    async (ch: ConnectedChannel) => {
      await reply(`Analysing your posting patterns on ${ch.name}...`);
      const token = await getChannelAccessToken(ch);
      if (!token) {
        await reply(NO_OAUTH_REPLY);
      } else {
        const { startDate, endDate } = dateRange(90);
        const videos = await youtubeGetTopVideos(token, ch.id, startDate, endDate);
        await ask(postingPlanPrompt(videos), channelContextText(ch));
      }
      s.resetContext();
    },
    [reply, ask, s],
  );

  const compareChannels = useCallback(
    async (all: ConnectedChannel[]) => {
      await reply("Comparing your channels...");
      const { startDate, endDate } = dateRange(30);
      const blocks: ComparisonData[] = [];
      for (const ch of all.slice(0, 2)) {
        try {
          const token = await getChannelAccessToken(ch);
          if (!token) {
            blocks.push({ kind: "noAccess", name: ch.name });
            continue;
          }
          const videos = await youtubeGetTopVideos(token, ch.id, startDate, endDate);
          blocks.push({ kind: "data", name: ch.name, subscribers: ch.subscriber_count, videos });
        } catch (err) {
          console.error("Failed to fetch analytics for comparison:", err);
          blocks.push({ kind: "failed", name: ch.name });
        }
      }
      await ask(comparisonPrompt(blocks), multiChannelContextText(all));
      s.resetContext();
    },
    [reply, ask, s],
  );

  const showTrendingNiches = useCallback(async () => {
    await reply("Fetching trending niches...");
    await reply(trendingNichesReply(await loadTrendingNicheList()));
    s.resetContext();
  }, [reply, s]);

  const openIdeation = useCallback(
    async (text: string) => {
      navigate(IDEATION);
      await reply(text);
      s.resetContext();
    },
    [navigate, reply, s],
  );

  const continueGrowthDiagnosis = useCallback(
    async (text: string) => {
      const step = s.contextRef.current.followUpStep;
      s.addFollowUpData(`step_${step}`, text);
      if (step === 1) {
        await reply("How often do you post per week?");
        return;
      }
      if (step === 2) {
        await reply("What niche are you in?");
        return;
      }
      setBusy(true);
      try {
        await reply("Let me analyse your situation...");
        const c = s.contextRef.current;
        const ch = c.channels.find((x) => x.id === c.selectedChannelId) ?? c.channels[0];
        const token = ch ? await getChannelAccessToken(ch) : null;
        if (!ch || !token) {
          await reply(NO_OAUTH_REPLY);
        } else {
          const { startDate, endDate } = dateRange(90);
          const videos = await youtubeGetTopVideos(token, ch.id, startDate, endDate);
          const answers = { howLong: c.followUpData.step_1 ?? "", perWeek: c.followUpData.step_2 ?? "", niche: text };
          await ask(growthDiagnosisPrompt(answers, ch.subscriber_count, videos), channelContextText(ch));
        }
      } catch (err) {
        console.error("Growth diagnosis error:", err);
        await reply(`Sorry, I couldn't fetch your channel data: ${guidedErrorText(err)}`);
      } finally {
        setBusy(false);
        s.resetContext();
      }
    },
    [s, reply, ask, setBusy],
  );

  const runSuggestion = useCallback(
    async (id: SuggestionId, label: string) => {
      if (!chat.sessionId && chat.messages.length === 0) chat.titleSeedRef.current = label;
      actionStartRef.current = conversationSnapshot();
      const state = s.startAction(id);
      const all = state.channels;
      const n = all.length;
      const selected = all.find((c) => c.id === state.selectedChannelId) ?? all[0];
      setBusy(true);
      try {
        const question = CHANNEL_QUESTIONS[id];
        if (n > 1 && question) {
          await reply(question);
        } else if (id === "analyse_top_performing" && n === 1) await analyseTopPerforming(selected);
        else if (id === "analyse_hooks_payoff" && n === 1) await analyseHooksPayoff(selected);
        else if (id === "review_patterns" && n === 1) await reviewPatterns(selected);
        else if (id === "help_write_script") {
          await openIdeation(
            n === 1
              ? "I've opened the IdeationLab for you. Select your category there to generate script ideas based on your existing content!"
              : "I've opened the IdeationLab for you. Add or choose a category there to start generating script ideas.",
          );
        } else if (id === "give_hook") await reply("What is your Short about?");
        else if (id === "what_post_this_week") {
          if (n === 1) await planPostingWeek(selected);
          else await reply("What niche or topic are you posting in?");
        } else if (id === "compare_channels" && n > 1) await compareChannels(all);
        else if (id === "why_growing_slowly" && n === 1) {
          await reply("Let me understand your situation better. How long have you been posting?");
        } else if (id === "trending_niches") await showTrendingNiches();
      } catch (err) {
        console.error("Suggestion handling error:", err);
        await reply(sorry(err)).catch(() => {});
        s.resetContext();
      } finally {
        setBusy(false);
      }
    },
    [chat, conversationSnapshot, s, setBusy, reply, analyseTopPerforming, analyseHooksPayoff, reviewPatterns, openIdeation, planPostingWeek, compareChannels, showTrendingNiches],
  );

  const chooseChannelForAction = useCallback(
    async (ch: ConnectedChannel) => {
      const action = s.contextRef.current.pendingAction;
      s.selectChannel(ch.id);
      setBusy(true);
      try {
        await recordMessage("user", ch.name);
        if (action === "analyse_top_performing") await analyseTopPerforming(ch);
        else if (action === "analyse_hooks_payoff") await analyseHooksPayoff(ch);
        else if (action === "review_patterns") await reviewPatterns(ch);
        else if (action === "what_post_this_week") await planPostingWeek(ch);
        else if (action === "help_write_script") {
          await openIdeation(`I've opened the IdeationLab for ${ch.name}. Select your category there to generate script ideas!`);
        } else if (action === "why_growing_slowly") await reply("How long have you been posting?");
        else s.resetContext();
      } catch (err) {
        console.error("Channel selection error:", err);
        await reply(sorry(err)).catch(() => {});
        s.resetContext();
      } finally {
        setBusy(false);
      }
    },
    [s, setBusy, recordMessage, reply, analyseTopPerforming, analyseHooksPayoff, reviewPatterns, planPostingWeek, openIdeation],
  );

  const onTypedText = useCallback(
    async (text: string, isFirstMessage: boolean) => {
      const c = s.contextRef.current;
      await recordMessage("user", text, isFirstMessage);
      if (c.pendingAction === "why_growing_slowly") {
        await continueGrowthDiagnosis(text);
        return;
      }
      const first = c.channels[0];
      setBusy(true);
      try {
        if (c.pendingAction === "give_hook") await ask(hookPrompt(text, !!first), first ? channelContextText(first) : undefined);
        else if (c.pendingAction === "what_post_this_week") await ask(topicPlanPrompt(text));
      } finally {
        setBusy(false);
        s.resetContext();
      }
    },
    [s, recordMessage, continueGrowthDiagnosis, ask, setBusy],
  );

  // Typed text goes to the action only while it waits for an answer (not for a channel choice).
  const { pendingAction, followUpStep } = s.context;
  const waitsForText =
    followUpStep >= 1 &&
    (pendingAction === "give_hook" || pendingAction === "why_growing_slowly" || (pendingAction === "what_post_this_week" && s.channels.length === 0));
  useEffect(() => {
    chat.typedTextHandlerRef.current = waitsForText ? onTypedText : null;
  }, [chat.typedTextHandlerRef, waitsForText, onTypedText]);

  const showChannelButtons =
    followUpStep === 0 &&
    pendingAction !== null &&
    s.channels.length > 1 &&
    !["compare_channels", "give_hook", "trending_niches"].includes(pendingAction);

  return { ...s, runSuggestion, chooseChannelForAction, showChannelButtons, continueGrowthDiagnosis };
}
