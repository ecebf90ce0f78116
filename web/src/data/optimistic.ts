import type { QueryClient, QueryKey } from "@tanstack/react-query";

/** Cached data of one exact key, kept before an optimistic edit. */
export interface Snapshot {
  key: QueryKey;
  data: unknown;
}

export function takeSnapshots(client: QueryClient, keys: QueryKey[]): Snapshot[] {
  return keys.map((key) => ({ key, data: client.getQueryData(key) }));
}

/** Puts back every snapshot that held data; the refresh that follows corrects the rest. */
export function restoreSnapshots(client: QueryClient, snapshots: Snapshot[] | undefined): void {
  for (const snapshot of snapshots ?? []) {
    if (snapshot.data !== undefined) client.setQueryData(snapshot.key, snapshot.data);
  }
}

export async function cancelLoads(client: QueryClient, keys: QueryKey[]): Promise<void> {
  await Promise.all(keys.map((queryKey) => client.cancelQueries({ queryKey })));
}

/** Edits a cached list; a list that is not cached is edited as an empty one. */
export function editList<T>(client: QueryClient, key: QueryKey, edit: (list: T[]) => T[]): void {
  client.setQueryData<T[]>(key, (old) => edit(old ?? []));
}
