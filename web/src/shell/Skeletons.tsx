/** A value still being loaded, in a line of text (on a card, in a row): the line says what is awaited. */
export function SkeletonText({ width, className = "", label }: { width: number; className?: string; label: string }) {
  return (
    <span className={className} aria-busy="true" title={label}>
      <span className="skeleton skeleton--slide skeleton--text" style={{ width }} aria-hidden="true" />
    </span>
  );
}

function Block({ className = "", style }: { className?: string; style?: React.CSSProperties }) {
  return <div className={`skeleton ${className}`} style={style} />;
}

export function ResearchSkeleton() {
  return (
    <div className="skeleton-page" aria-busy="true">
      <Block style={{ width: 220, height: 28 }} />
      <div className="skeleton-row">
        {Array.from({ length: 4 }, (_, i) => (
          <Block key={i} style={{ flex: 1, height: 96 }} />
        ))}
      </div>
      <Block style={{ height: 260 }} />
    </div>
  );
}

export function ChannelSkeleton() {
  return (
    <div className="skeleton-page" aria-busy="true">
      <div className="skeleton-row">
        <Block className="skeleton--circle" style={{ width: 64, height: 64 }} />
        <div className="skeleton-col">
          <Block style={{ width: 240, height: 24 }} />
          <Block style={{ width: 160, height: 16 }} />
        </div>
      </div>
      <div className="skeleton-grid skeleton-grid--six">
        {Array.from({ length: 12 }, (_, i) => (
          <Block key={i} style={{ aspectRatio: "9 / 16" }} />
        ))}
      </div>
    </div>
  );
}

export function ScriptsSkeleton() {
  return (
    <div className="skeleton-page" aria-busy="true">
      <Block style={{ width: 200, height: 28 }} />
      {Array.from({ length: 6 }, (_, i) => (
        <Block key={i} style={{ height: 56 }} />
      ))}
    </div>
  );
}
