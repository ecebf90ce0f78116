import { X } from "lucide-react";
import { useEffect } from "react";
import { NICHE_COMPETITION_STYLES, NICHE_HEAT_STYLES, type Niche } from "../data/niches";
import { opener } from "../platform";
import { DialogFrame } from "../shell/widgets/DialogFrame";
import { formatCount } from "../shell/widgets/utils";
import { NICHE_FIGURES, openableChannelUrl, parseIdeaSources } from "./nicheLogic";

const REFUSAL = "[Niches] reference address not opened (only https pages on YouTube are):";

function openReference(url: string) {
  const safe = openableChannelUrl(url);
  if (!safe) {
    console.warn(REFUSAL, url);
    return;
  }
  opener.openUrl(safe).catch((err) => console.error("[Niches] could not open the browser:", err));
}

function SourceGroup({ title, items, prefix = "" }: { title: string; items: string[]; prefix?: string }) {
  if (items.length === 0) return null;
  return (
    <div className="niche-detail__sources">
      <h4>{title}</h4>
      <div className="niche-detail__chips">
        {items.map((item, i) => (
          <span key={`${item}-${i}`} className="niche-chip">
            {prefix}
            {item}
          </span>
        ))}
      </div>
    </div>
  );
}

export function NicheDetail({ niche, onClose, onUse }: { niche: Niche; onClose: () => void; onUse: () => void }) {
  const heat = NICHE_HEAT_STYLES[niche.heat];
  const competition = NICHE_COMPETITION_STYLES[niche.competition];
  const sources = parseIdeaSources(niche.idea_sources);
  const anySource = Object.values(sources).some((list) => list.length > 0);
  useEffect(() => {
    for (const ch of niche.reference_channels ?? []) {
      if (!openableChannelUrl(ch.url)) console.warn(REFUSAL, ch.url);
    }
  }, [niche]);
  return (
    <DialogFrame label={niche.name} onClose={onClose} backdropClassName="niche-detail__backdrop" className="niche-detail" testId="niche-detail">
        <button type="button" className="niche-detail__close" aria-label="Close" onClick={onClose}>
          <X size={18} />
        </button>
        <h2>{niche.name}</h2>
        <div className="niche-detail__badges">
          <span className="niche-chip">{niche.category}</span>
          <span className="niche-badge" style={{ color: heat.color }}>
            {heat.icon} {heat.label}
          </span>
          <span className="niche-badge" style={{ color: competition.color }}>
            {competition.label}
          </span>
        </div>
        <div className="niche-detail__figures">
          <div>
            <span>Est. Views (28d)</span>
            <strong>{formatCount(niche.estimated_views_28d, NICHE_FIGURES)}</strong>
          </div>
          <div>
            <span>Content Style</span>
            <strong>{niche.content_style}</strong>
          </div>
          <div>
            <span>Post Frequency</span>
            <strong>{niche.posting_frequency}</strong>
          </div>
        </div>
        <h3>Description</h3>
        <p>{niche.description}</p>
        <h3>How to Start</h3>
        <p className="niche-detail__pre">{niche.how_to_start}</p>
        <h3>Where to Find Ideas</h3>
        {anySource ? (
          <>
            <SourceGroup title="Subreddits" items={sources.subreddits} prefix="r/" />
            <SourceGroup title="Hashtags" items={sources.hashtags} prefix="#" />
            <SourceGroup title="Accounts to Follow" items={sources.accounts} prefix="@" />
            <SourceGroup title="Websites" items={sources.websites} />
            <SourceGroup title="Other Sources" items={sources.other} />
          </>
        ) : null}
        {niche.example_hooks.length > 0 && (
          <>
            <h3>Example Hooks</h3>
            <ol className="niche-detail__hooks">
              {niche.example_hooks.map((hook, i) => (
                <li key={i}>{hook}</li>
              ))}
            </ol>
          </>
        )}
        {(niche.reference_channels ?? []).length > 0 && (
          <>
            <h3>Reference Channels</h3>
            <div className="niche-detail__chips">
              {(niche.reference_channels ?? []).map((ch, i) => (
                <button
                  key={`${ch.url}-${i}`}
                  type="button"
                  className="niche-ref-button"
                  disabled={!openableChannelUrl(ch.url)}
                  onClick={() => openReference(ch.url)}
                >
                  {ch.name}
                </button>
              ))}
            </div>
          </>
        )}
        <button type="button" className="niche-primary" onClick={onUse}>
          Use this niche
        </button>
    </DialogFrame>
  );
}
