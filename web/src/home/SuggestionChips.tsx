import { chipOrder, type AssistantSuggestion } from "./suggestions";

export function SuggestionChips({
  suggestions,
  onClick,
  disabled,
}: {
  suggestions: AssistantSuggestion[];
  onClick: (s: AssistantSuggestion) => void;
  disabled: boolean;
}) {
  const ordered = chipOrder(suggestions);
  const chip = (s: AssistantSuggestion, i: number) => (
    <button key={`${s.id}-${i}`} type="button" className="suggestion-chip" disabled={disabled} onClick={() => onClick(s)}>
      <span aria-hidden="true">{s.icon}</span> {s.label}
    </button>
  );
  if (ordered.length === 3) {
    return (
      <div className="suggestion-chips" data-testid="suggestion-chips">
        <div className="suggestion-chips__row">{ordered.slice(0, 2).map(chip)}</div>
        <div className="suggestion-chips__row">{chip(ordered[2], 2)}</div>
      </div>
    );
  }
  return (
    <div className="suggestion-chips" data-testid="suggestion-chips">
      <div className="suggestion-chips__row suggestion-chips__row--wrap">{ordered.map(chip)}</div>
    </div>
  );
}
