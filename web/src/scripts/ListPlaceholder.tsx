/** The Scripts page's loading style for a list: a few card-sized shimmering blocks. */
export function ListPlaceholder({ count = 3, className = "script-list" }: { count?: number; className?: string }) {
  return (
    <div className={className} aria-busy="true">
      {Array.from({ length: count }, (_, i) => (
        <div key={i} className="skeleton script-card__placeholder" />
      ))}
    </div>
  );
}
