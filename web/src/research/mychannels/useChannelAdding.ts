import type { QueryClient } from "@tanstack/react-query";
import { useRef, useState } from "react";
import {
  getChannelDetails,
  refreshMyConnectedChannels,
  saveMyChannelViaUrl,
  saveMyConnectedChannel,
  searchChannels,
  youtubeGetMyChannels,
  youtubeOAuthRefresh,
  type ChannelSearchResult,
  type ConnectedChannel,
} from "../../data";
import type { ChannelInputProps } from "./ChannelInput";
import { parseMyChannelInput } from "./myChannelsMath";
import type { ChannelLoads } from "./useChannelLoads";
import { errorText } from "../../platform";

export interface ChannelAddingInputs {
  queryClient: QueryClient;
  sessionToken: string;
  clientId: string | undefined;
  clientSecret: string | undefined;
  setError: (text: string | null) => void;
  showSelectedAgain: () => void;
}

/** Adding channels: by name, @handle or URL with a live search, or connected with Google; and the dialogs for both. */
export function useChannelAdding(
  { queryClient, sessionToken, clientId, clientSecret, setError, showSelectedAgain }: ChannelAddingInputs,
  { channels, channelsRef, putChannels, loadChannel }: Pick<ChannelLoads, "channels" | "channelsRef" | "putChannels" | "loadChannel">,
) {
  const [addOpen, setAddOpen] = useState(false);
  const [input, setInput] = useState("");
  const [results, setResults] = useState<ChannelSearchResult[]>([]);
  const [searching, setSearching] = useState(false);
  const [adding, setAdding] = useState(false);
  const [connectOpen, setConnectOpen] = useState(false);

  const searchTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const searchSeq = useRef(0);

  // Channel input: live search 300 ms after the last keystroke.
  const typeInput = (text: string) => {
    setInput(text);
    setError(null);
    if (searchTimer.current) clearTimeout(searchTimer.current);
    const seq = ++searchSeq.current;
    const parsed = parseMyChannelInput(text);
    if (!parsed || parsed.type === "id") {
      setResults([]);
      setSearching(false);
      return;
    }
    const value = text.trim();
    searchTimer.current = setTimeout(() => {
      void (async () => {
        setSearching(true);
        try {
          let found: ChannelSearchResult[] | null = null;
          if (value.startsWith("@")) {
            try {
              found = [await getChannelDetails(value, sessionToken)];
            } catch {
              console.log("[MyChannels] Direct handle lookup failed, trying search");
            }
          }
          if (!found) found = (await searchChannels(value, sessionToken)).slice(0, 5);
          if (seq === searchSeq.current) setResults(found);
        } catch (e) {
          console.error("[MyChannels] Search failed:", errorText(e));
          if (seq === searchSeq.current) setResults([]);
        } finally {
          if (seq === searchSeq.current) setSearching(false);
        }
      })();
    }, 300);
  };

  const addFound = async (found: ChannelSearchResult) => {
    if (channelsRef.current.some((c) => c.id === found.id)) {
      setError("This channel is already added to My Channels.");
      return;
    }
    setAdding(true);
    setError(null);
    const record = { id: found.id, name: found.title, profile_picture: found.thumbnail, subscriber_count: found.subscriber_count };
    await saveMyChannelViaUrl(record);
    const channel: ConnectedChannel = {
      ...record,
      refresh_token: null,
      access_token: null,
      token_expires_at: null,
      connected_at: new Date().toISOString(),
      channel_color: null,
      is_oauth: false,
    };
    putChannels([...channelsRef.current, channel]);
    if (searchTimer.current) clearTimeout(searchTimer.current);
    searchSeq.current++;
    setInput("");
    setResults([]);
    setAddOpen(false);
    void refreshMyConnectedChannels(queryClient);
    await loadChannel(channel, true);
    showSelectedAgain();
  };

  const addResult = async (result: ChannelSearchResult) => {
    try {
      await addFound(result);
    } catch (e) {
      console.error("[MyChannels] Failed to add channel:", errorText(e));
      setError(`Failed to add channel: ${errorText(e)}`);
    } finally {
      setAdding(false);
    }
  };

  const addTyped = async () => {
    const parsed = parseMyChannelInput(input);
    if (!parsed) return;
    if (searchTimer.current) clearTimeout(searchTimer.current);
    searchSeq.current++;
    setSearching(false);
    setAdding(true);
    setError(null);
    try {
      let found: ChannelSearchResult;
      if (parsed.type === "id") found = await getChannelDetails(parsed.value, sessionToken);
      else {
        const list = await searchChannels(parsed.value, sessionToken);
        if (list.length === 0) {
          setError(`Could not find channel "${parsed.value}". Try a different search.`);
          return;
        }
        found = list[0];
      }
      await addFound(found);
    } catch (e) {
      console.error("[MyChannels] Failed to add channel via URL:", errorText(e));
      setError(`Failed to add channel: ${errorText(e)}`);
    } finally {
      setAdding(false);
    }
  };

  const connected = async (refreshToken: string) => {
    setError(null);
    try {
      const tokens = await youtubeOAuthRefresh(refreshToken, clientId, clientSecret);
      const owned = await youtubeGetMyChannels(tokens.access_token);
      for (const o of owned) {
        const channel: ConnectedChannel & { refresh_token: string } = {
          id: o.id,
          name: o.title,
          profile_picture: o.thumbnail,
          subscriber_count: o.subscriber_count,
          refresh_token: refreshToken,
          access_token: tokens.access_token,
          token_expires_at: tokens.expires_at,
          connected_at: new Date().toISOString(),
          channel_color: null,
          is_oauth: true,
        };
        try {
          await saveMyConnectedChannel(channel);
        } catch (e) {
          console.error("[MyChannels] Failed to save channel:", errorText(e));
          throw e;
        }
        const list = channelsRef.current;
        const at = list.findIndex((c) => c.id === channel.id);
        putChannels(at >= 0 ? list.map((c, i) => (i === at ? { ...channel, channel_color: c.channel_color } : c)) : [...list, channel]);
        await loadChannel(channel, true);
      }
      showSelectedAgain();
      setConnectOpen(false);
    } catch (e) {
      setError(`Failed to connect channel: ${errorText(e)}`);
    } finally {
      void refreshMyConnectedChannels(queryClient);
    }
  };

  const inputProps: ChannelInputProps = {
    value: input,
    searching,
    adding,
    results,
    addedIds: new Set(channels.map((c) => c.id)),
    onChange: typeInput,
    onSubmit: () => void addTyped(),
    onPick: (r) => void addResult(r),
  };

  const openAdd = () => {
    setError(null);
    setInput("");
    setResults([]);
    setAddOpen(true);
  };
  const openConnect = () => {
    setAddOpen(false);
    setConnectOpen(true);
  };

  return { addOpen, setAddOpen, connectOpen, setConnectOpen, inputProps, openAdd, openConnect, connected };
}
