import { Archive } from "lucide-react";
import { ChannelSearch } from "./ChannelSearch";
import type { ResearchSide } from "./useResearchView";

interface HeaderProps {
  side: ResearchSide;
  onSide: (side: ResearchSide) => void;
  archiveOpen: boolean;
  onToggleArchive: () => void;
  token: string;
}

/** The page's title, its two sides, and on the competitors' side the archive switch and the channel search. */
export function ResearchHeader({ side, onSide, archiveOpen, onToggleArchive, token }: HeaderProps) {
  return (
    <header className="research-header">
      <h1>Research</h1>
      <div className="qr-segmented" role="group" aria-label="Research side">
        <button type="button" aria-pressed={side === "competitors"} className={side === "competitors" ? "active" : ""} onClick={() => onSide("competitors")}>
          Competitors
        </button>
        <button type="button" aria-pressed={side === "my-channels"} className={side === "my-channels" ? "active" : ""} onClick={() => onSide("my-channels")}>
          My Channels
        </button>
      </div>
      {side === "competitors" && (
        <div className="research-header__right">
          <button type="button" className={archiveOpen ? "btn btn--outline btn--active" : "btn btn--ghost"} aria-pressed={archiveOpen} onClick={onToggleArchive}>
            <Archive size={16} /> Archive
          </button>
          <ChannelSearch token={token} />
        </div>
      )}
    </header>
  );
}
