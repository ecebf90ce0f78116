export function Placeholders() {
  return (
    <div className="mc-placeholders" aria-busy="true" data-testid="mc-placeholders">
      <div className="mc-cards">
        {Array.from({ length: 6 }, (_, i) => (
          <div key={i} className="mc-card skeleton" />
        ))}
      </div>
      <div className="research-card">
        <div className="mc-chart__head">
          <div className="skeleton skeleton--slide mc-skel-title" />
          <div className="mc-skel-tabs">
            {Array.from({ length: 3 }, (_, i) => (
              <div key={i} className="skeleton skeleton--slide mc-skel-tab" />
            ))}
          </div>
        </div>
        <div className="skeleton skeleton--slide" style={{ height: 260 }} />
      </div>
      <div className="mc-panels">
        {Array.from({ length: 4 }, (_, p) => (
          <div key={p} className="research-card">
            {Array.from({ length: 5 }, (_, r) => (
              <div key={r} className="skeleton skeleton--slide mc-skel-row" />
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}
