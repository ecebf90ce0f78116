import { useQueryClient } from "@tanstack/react-query";
import { RefreshCw, Trash2, X } from "lucide-react";
import { useEffect, useState } from "react";
import {
  DEFAULT_PROFILE_MODEL,
  getChannelById,
  getChannelFirstCategory,
  getChannelsWithProfiles,
  invalidateKeys,
  queryKeys,
  STYLE_PROFILE_KEYS,
  useChannelJsonProfile,
  useDeleteChannelJsonProfile,
  useJsonProfileContext,
  type ChannelRow,
} from "../data";
import { useAuth } from "../shell/auth/AuthProvider";
import { useToast } from "../shell/toast/ToastProvider";
import { ChannelAvatar } from "../shell/widgets/ChannelAvatar";
import { ConfirmModal } from "../shell/widgets/ConfirmModal";
import { DialogFrame } from "../shell/widgets/DialogFrame";
import { longDateTime } from "./scriptText";
import { fewSamplesRegenerateWarning, loadProfileSamples, prettyProfile, storeStyleProfile } from "./styleProfile";

/** The panel shows one category's profiled channels, or one channel (from an activity row). */
export type ProfilesTarget =
  | { kind: "category"; categoryId: number; categoryName: string }
  | { kind: "channel"; channelId: string; categoryId: number | null; categoryName: string };

export function JsonProfilesPanel({
  target,
  onClose,
  onDeleted,
}: {
  target: ProfilesTarget;
  onClose: () => void;
  onDeleted: (channelId: string, categoryId: number | null) => void;
}) {
  const client = useQueryClient();
  const { showToast } = useToast();
  const { session } = useAuth();
  const token = session?.access_token ?? "";
  const [channels, setChannels] = useState<ChannelRow[] | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [subtitle, setSubtitle] = useState(target.categoryName);
  const [progress, setProgress] = useState<string | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const context = useJsonProfileContext(selectedId);
  const profile = useChannelJsonProfile(selectedId);
  const deleteProfile = useDeleteChannelJsonProfile();
  const categoryId = target.categoryId;

  useEffect(() => {
    let cancelled = false;
    void (async () => {
      try {
        let list: ChannelRow[];
        if (target.kind === "channel") {
          const channel = await getChannelById(target.channelId);
          list = channel ? [channel] : [];
          if (channel && (!target.categoryName || target.categoryName === "Unknown")) {
            const first = await getChannelFirstCategory(channel.id);
            if (first && !cancelled) setSubtitle(first.name);
          }
        } else {
          list = await getChannelsWithProfiles(target.categoryId);
        }
        if (cancelled) return;
        setChannels(list);
        setSelectedId(list[0]?.id ?? null);
      } catch (err) {
        console.error("Failed to load profile:", err);
        if (!cancelled) setChannels([]);
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [target]);

  useEffect(() => {
    const err = context.error ?? profile.error;
    if (err) console.error("Failed to load profile:", err);
  }, [context.error, profile.error]);

  const selected = channels?.find((c) => c.id === selectedId) ?? null;
  const record = context.data ?? null;
  const loadingProfile = !!selectedId && (context.isLoading || profile.isLoading);

  const regenerate = async () => {
    if (!selected || !token) {
      showToast("Please sign in to use this feature", "error");
      return;
    }
    setProgress("Loading scraped scripts...");
    try {
      const samples = await loadProfileSamples(selected.id);
      if (samples.length === 0) {
        showToast("No scripts scraped for this channel yet. Scrape some scripts first.", "error");
        return;
      }
      if (samples.length < 5) showToast(fewSamplesRegenerateWarning(samples.length), "warning");
      setProgress("Generating profile...");
      await storeStyleProfile({ token, channel: selected, samples, categoryId, regenerated: true });
      await invalidateKeys(client, [...STYLE_PROFILE_KEYS, queryKeys.recentActivityAll]);
      showToast("Profile regenerated", "success");
    } catch (err) {
      console.error("Failed to regenerate profile:", err);
      showToast("Failed to regenerate profile", "error");
    } finally {
      setProgress(null);
    }
  };

  const remove = async () => {
    if (!selected) return;
    try {
      await deleteProfile.mutateAsync(selected.id);
      onDeleted(selected.id, categoryId);
      showToast("Profile deleted", "success");
      const rest = (channels ?? []).filter((c) => c.id !== selected.id);
      setChannels(rest);
      if (rest.length === 0) onClose();
      else setSelectedId(rest[0].id);
    } catch (err) {
      console.error("Failed to delete profile:", err);
      showToast("Failed to delete profile", "error");
    } finally {
      setConfirmDelete(false);
    }
  };

  const scripts = record ? [record.script1_text, record.script2_text, record.script3_text] : [];
  return (
    <>
      <DialogFrame label="JSON Profiles" onClose={onClose} busy={progress !== null} className="profiles-panel">
        <header className="profiles-panel__head">
          <div>
            <h2>JSON Profiles</h2>
            <span className="qs-muted qs-small">{subtitle}</span>
          </div>
          <button className="qs-icon-button" aria-label="Close" onClick={onClose}>
            <X size={16} />
          </button>
        </header>
        {channels === null ? (
          <div className="profiles-panel__empty">
            <span className="qv-spinner" aria-hidden="true" />
          </div>
        ) : channels.length === 0 ? (
          <div className="profiles-panel__empty qs-muted">No channels with profiles</div>
        ) : (
          <div className="profiles-panel__body">
            {channels.length > 1 && (
              <nav className="profiles-panel__channels">
                {channels.map((c) => (
                  <button
                    key={c.id}
                    className={c.id === selectedId ? "profiles-panel__channel active" : "profiles-panel__channel"}
                    onClick={() => setSelectedId(c.id)}
                  >
                    <ChannelAvatar src={c.profile_picture} name={c.name} channelId={c.id} size="sm" />
                    <span>{c.name}</span>
                  </button>
                ))}
              </nav>
            )}
            {selected && (
              <section className="profiles-panel__main">
                <div className="profiles-panel__channel-head">
                  <ChannelAvatar src={selected.profile_picture} name={selected.name} channelId={selected.id} size="lg" />
                  <div>
                    <h3>{selected.name}</h3>
                    <span className="qs-muted qs-small">{subtitle}</span>
                  </div>
                  <div className="profiles-panel__actions">
                    <button className="btn btn--outline" disabled={progress !== null} onClick={() => void regenerate()}>
                      <RefreshCw size={14} className={progress ? "qs-spin" : undefined} /> {progress ?? "Regenerate"}
                    </button>
                    <button className="btn btn--ghost qs-danger" disabled={progress !== null} onClick={() => setConfirmDelete(true)}>
                      <Trash2 size={14} /> Delete
                    </button>
                  </div>
                </div>
                {loadingProfile ? (
                  <div className="profiles-panel__empty">
                    <span className="qv-spinner" aria-hidden="true" />
                  </div>
                ) : (
                  <>
                    <div className="profiles-panel__meta">
                      <span>
                        <span className="qs-muted">Model:</span> {record?.model_used || DEFAULT_PROFILE_MODEL}
                      </span>
                      {record && (
                        <span>
                          <span className="qs-muted">Generated:</span> {longDateTime(record.created_at)}
                        </span>
                      )}
                    </div>
                    {record && (
                      <>
                        <h4>Prompt Used</h4>
                        <pre className="profiles-panel__pre profiles-panel__pre--prompt">{record.prompt_used}</pre>
                        <h4>Scripts Used (3)</h4>
                        {scripts.map((text, i) => (
                          <details key={i} className="profiles-panel__script">
                            <summary>Script {i + 1}</summary>
                            <pre className="profiles-panel__pre">{text}</pre>
                          </details>
                        ))}
                      </>
                    )}
                    <h4>JSON Profile Output</h4>
                    {profile.data ? (
                      <pre className="profiles-panel__pre" data-testid="profile-output">
                        {prettyProfile(profile.data)}
                      </pre>
                    ) : (
                      <p className="qs-muted">No profile data available</p>
                    )}
                  </>
                )}
              </section>
            )}
          </div>
        )}
      </DialogFrame>
      <ConfirmModal
        isOpen={confirmDelete}
        onClose={() => setConfirmDelete(false)}
        onConfirm={() => void remove()}
        title="Delete JSON Profile"
        message="Are you sure you want to delete this JSON profile? This cannot be undone."
        confirmText="Delete"
        variant="danger"
      />
    </>
  );
}
