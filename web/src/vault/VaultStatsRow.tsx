import type { VaultStats } from "./vaultMath";

/** The four figures over the live entries. */
export function VaultStatsRow({ stats }: { stats: VaultStats }) {
  return (
    <div className="vault-stats">
      {[
        ["Total Scripts", stats.total],
        ["With Audio", stats.withAudio],
        ["Most Used", stats.mostUsed],
        ["Last Added", stats.lastAdded],
      ].map(([label, value]) => (
        <div key={label} className="vault-stat">
          <span className="vault-stat__label">{label}</span>
          <span className="vault-stat__value">{value}</span>
        </div>
      ))}
    </div>
  );
}
