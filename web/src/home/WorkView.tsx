import { useEffect, useRef, useState } from "react";
import { useCleanupExpiredTasks } from "../data";
import { TodoBoard } from "./TodoBoard";

/** The "Work" view: expired tasks are deleted once when it opens, then the board shows. */
export function WorkView() {
  const cleanup = useCleanupExpiredTasks();
  const started = useRef(false);
  const [ready, setReady] = useState(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    cleanup
      .mutateAsync(undefined)
      .catch((err) => console.error("Failed to clean up tasks:", err))
      .finally(() => setReady(true));
  }, [cleanup]);
  return <div className="work-view">{ready && <TodoBoard />}</div>;
}
