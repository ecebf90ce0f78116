import { useQuery, type QueryKey, type RefetchOptions } from "@tanstack/react-query";
import { useCallback, useState } from "react";

/**
 * A query that loads only when its page asks (`refetch`); from then on it is enabled, so the
 * hooks that invalidate its key refresh it too.
 */
export function useManualQuery<T>(queryKey: QueryKey, queryFn: () => Promise<T>) {
  const [enabled, setEnabled] = useState(false);
  const query = useQuery({ queryKey, queryFn, enabled });
  const { refetch: refetchQuery } = query;
  const refetch = useCallback(
    (options?: RefetchOptions) => {
      setEnabled(true);
      return refetchQuery(options);
    },
    [refetchQuery],
  );
  return { ...query, refetch };
}
