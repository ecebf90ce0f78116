import { useQuery, type QueryClient } from "@tanstack/react-query";
import { getMyConnectedChannels } from "./myChannels";
import { invalidateKeys, queryKeys } from "./queryKeys";

/** The user's own channels, newest connection first. */
export function useMyConnectedChannels() {
  return useQuery({ queryKey: queryKeys.myConnectedChannels, queryFn: getMyConnectedChannels });
}

/** Reads the own channels afresh from the database and shares the answer with the hook's readers. */
export function fetchMyConnectedChannels(client: QueryClient) {
  return client.fetchQuery({ queryKey: queryKeys.myConnectedChannels, queryFn: getMyConnectedChannels, staleTime: 0 });
}

export function refreshMyConnectedChannels(client: QueryClient): Promise<void> {
  return invalidateKeys(client, [queryKeys.myConnectedChannels]);
}
