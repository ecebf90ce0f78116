import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState } from "react";
import {
  completeTask,
  invalidateKeys,
  queryKeys,
  uncompleteTask,
  updateTaskPositions,
  useCompletedTasks,
  useDeleteTask,
  usePendingTasks,
} from "../data";
import { useToast } from "../shell/toast/ToastProvider";
import { WriteQueue, moveCard, type BoardLists, type CardPlace } from "./boardLogic";
import { playCompletionSound } from "./completionSound";

export const COMPLETE_ANIMATION_MS = 600;

/**
 * The board's local lists, kept from the task queries until the first drag; each drag moves cards at
 * once and queues its writes. When the queue is drained the lists are read again and adopted.
 */
export function useTodoBoard() {
  const queryClient = useQueryClient();
  const { showToast } = useToast();
  const pending = usePendingTasks();
  const completed = useCompletedTasks();
  const deleteTask = useDeleteTask();

  const [lists, setListsState] = useState<BoardLists>({ todo: [], completed: [] });
  const [animatingId, setAnimatingId] = useState<number | null>(null);
  const listsRef = useRef(lists);
  const reorderedRef = useRef(false);
  // The completion highlight's timer must not fire into an unmounted board.
  const animationTimerRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (animationTimerRef.current) clearTimeout(animationTimerRef.current);
  }, []);

  const setLists = (next: BoardLists) => {
    listsRef.current = next;
    setListsState(next);
  };

  const toastRef = useRef(showToast);
  toastRef.current = showToast;

  const queueRef = useRef<WriteQueue | null>(null);
  if (!queueRef.current) {
    queueRef.current = new WriteQueue(
      { complete: completeTask, uncomplete: uncompleteTask, positions: updateTaskPositions },
      () => toastRef.current("Failed to save task changes", "error"),
      () => {
        reorderedRef.current = false;
        void invalidateKeys(queryClient, [queryKeys.tasks]);
      },
    );
  }

  useEffect(() => {
    if (reorderedRef.current) return;
    setLists({ todo: pending.data ?? [], completed: completed.data ?? [] });
  }, [pending.data, completed.data]);

  const onDragEnd = useCallback((from: CardPlace, to: CardPlace | null): Promise<void> => {
    const result = moveCard(listsRef.current, from, to);
    if (!result) return Promise.resolve();
    reorderedRef.current = true;
    setLists(result.lists);
    if (to && to.column === "completed" && from.column !== "completed") {
      setAnimatingId(result.moved.id);
      if (animationTimerRef.current) clearTimeout(animationTimerRef.current);
      animationTimerRef.current = setTimeout(() => {
        animationTimerRef.current = null;
        setAnimatingId((id) => (id === result.moved.id ? null : id));
      }, COMPLETE_ANIMATION_MS);
      playCompletionSound();
    }
    return queueRef.current!.push(result.writes);
  }, []);

  const onDelete = useCallback(
    async (id: number) => {
      try {
        await deleteTask.mutateAsync(id);
      } catch (err) {
        console.error("Failed to delete task:", err);
        return;
      }
      const now = listsRef.current;
      setLists({ todo: now.todo.filter((t) => t.id !== id), completed: now.completed.filter((t) => t.id !== id) });
    },
    [deleteTask],
  );

  // A column whose first read has not come back shows the loading style, not its empty text.
  const loading = { todo: pending.isPending, completed: completed.isPending };

  return { lists, loading, animatingId, onDragEnd, onDelete };
}
