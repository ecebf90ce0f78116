export type ListPhase = "loading" | "empty" | "rows";

/**
 * What a list shows: its rows when it has any, its loading style while its load runs, and its
 * empty state only once the load has ended with no rows. A list that has not finished its first
 * load has no rows to speak of, so "none yet" is never its answer.
 */
export function listPhase(rows: readonly unknown[] | undefined, loading: boolean): ListPhase {
  if (rows && rows.length > 0) return "rows";
  return loading ? "loading" : "empty";
}
