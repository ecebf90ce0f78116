import { Loader2, Plus } from "lucide-react";
import type { ChannelSearchResult } from "../../data";
import { ChannelAvatar } from "../../shell/widgets/ChannelAvatar";

export interface ChannelInputProps {
  value: string;
  searching: boolean;
  adding: boolean;
  results: ChannelSearchResult[];
  addedIds?: Set<string>;
  autoFocus?: boolean;
  onChange: (text: string) => void;
  onSubmit: () => void;
  onPick: (result: ChannelSearchResult) => void;
}

export function ChannelInput(p: ChannelInputProps) {
  return (
    <div className="mc-input">
      <div className="mc-input__field">
        <input
          type="text"
          placeholder="Channel name, @handle, or URL"
          value={p.value}
          autoFocus={p.autoFocus}
          aria-label="Channel name, @handle, or URL"
          onChange={(e) => p.onChange(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && p.value.trim() && p.results.length === 0) p.onSubmit();
          }}
        />
        {(p.searching || p.adding) && <Loader2 className="spin mc-input__spinner" size={16} />}
      </div>
      {p.results.length > 0 && (
        <ul className="mc-input__results" role="listbox">
          {p.results.map((r) => {
            const added = p.addedIds?.has(r.id) ?? false;
            return (
              <li key={r.id}>
                <button type="button" disabled={p.adding || added} onClick={() => p.onPick(r)}>
                  <ChannelAvatar src={r.thumbnail} name={r.title} size="sm" />
                  <span className="mc-input__title">{r.title}</span>
                  <span className="qr-muted qr-small">
                    {r.subscriber_count ? `${r.subscriber_count.toLocaleString("en-US")} subscribers` : "Subscribers hidden"}
                  </span>
                  {added ? <span className="qr-small">Added</span> : <Plus size={16} />}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
