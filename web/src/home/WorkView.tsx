import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { invalidateKeys, queryKeys, useCleanupExpiredTasks } from "../data";
import { TodoBoard } from "./TodoBoard";

/**
 * The "Work" view: expired tasks are deleted once when it opens, then the board shows, starting from
 * lists read afresh (the cached ones may date from an earlier day).
 */
export function WorkView() {
  const queryClient = useQueryClient();
  const cleanup = useCleanupExpiredTasks();
  const started = useRef(false);
  const [ready, setReady] = useState(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    cleanup
      .mutateAsync(undefined)
      .catch((err) => console.error("Failed to clean up tasks:", err))
      .then(() => invalidateKeys(queryClient, [queryKeys.tasks], true))
      .finally(() => setReady(true));
  }, [cleanup, queryClient]);
  return <div className="work-view">{ready && <TodoBoard />}</div>;
}
