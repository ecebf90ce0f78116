/** The interface's own version; the minimum-version check compares against this constant. */
export const APP_VERSION = "1.0.0";

/** Compares dotted versions piece by piece; a missing or non-numeric piece counts as 0. */
export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const pa = a.split(".");
  const pb = b.split(".");
  const length = Math.max(pa.length, pb.length);
  for (let i = 0; i < length; i++) {
    const x = toNumber(pa[i]);
    const y = toNumber(pb[i]);
    if (x < y) return -1;
    if (x > y) return 1;
  }
  return 0;
}

function toNumber(piece: string | undefined): number {
  if (piece === undefined || piece.trim() === "") return 0;
  const n = Number(piece);
  return Number.isFinite(n) ? n : 0;
}
