import { useCallback, useRef, useState } from "react";
import { youtubeGetVideoDetailedStats, type TopVideo, type VideoDetailedStats } from "../../data";
import { ensureAccessToken } from "./myChannelsLoad";
import { analysisWindow, type ChannelVideo } from "./myChannelsMath";
import type { ChannelLoads } from "./useChannelLoads";
import { errorText } from "../../platform";

/** The video whose analytics the side panel shows, read for the range the loads are for. */
export function useVideoDetail({ channelsRef, deps, tokenRefreshed, rangeRef }: Pick<ChannelLoads, "channelsRef" | "deps" | "tokenRefreshed" | "rangeRef">) {
  const [video, setVideo] = useState<TopVideo | null>(null);
  const [videoLoading, setVideoLoading] = useState(false);
  const [videoDetails, setVideoDetails] = useState<VideoDetailedStats | null>(null);
  const [videoError, setVideoError] = useState<string | null>(null);

  const openVideo = async ({ video: v, channelId }: ChannelVideo) => {
    setVideo(v);
    setVideoLoading(true);
    setVideoDetails(null);
    setVideoError(null);
    try {
      // the channel whose list the video came from; in the all-channels view that is not always the first
      const channel = channelsRef.current.find((c) => c.id === channelId);
      if (!channel) {
        console.error("[MyChannels] No channel found for video detail fetch");
        setVideoError("No channel found for video detail fetch");
        return;
      }
      const token = await ensureAccessToken(channel, deps.current, tokenRefreshed);
      if (!token) {
        setVideoError("Detailed analytics not available for URL-based channels");
        return;
      }
      const window = analysisWindow(rangeRef.current, Date.now());
      setVideoDetails(await youtubeGetVideoDetailedStats(token, channel.id, v.video_id, window.startDate, window.endDate));
    } catch (e) {
      console.error("[MyChannels] Failed to fetch video details:", errorText(e));
      setVideoError(errorText(e));
    } finally {
      setVideoLoading(false);
    }
  };

  const closeVideo = () => {
    setVideo(null);
    setVideoDetails(null);
    setVideoError(null);
  };

  // the latest handler behind a stable one, so the memoized panels keep their props
  const openLatest = useRef((_v: ChannelVideo) => {});
  openLatest.current = (v) => void openVideo(v);
  const openVideoOf = useCallback((v: ChannelVideo) => openLatest.current(v), []);

  return { video, videoLoading, videoDetails, videoError, openVideo: openVideoOf, closeVideo };
}
