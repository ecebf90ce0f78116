import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { chatWithClaude } from "./commands";
import type { ChatMessage } from "./commandTypes";
import { invalidateKeys, queryKeys } from "./queryKeys";
import type { TaskInput } from "./rows";
import { getAllSettings } from "./settings";
import {
  cleanupExpiredTasks,
  completeTask,
  createTasks,
  deleteTask,
  getCompletedTasks,
  getTasks,
  uncompleteTask,
  updateTaskPositions,
} from "./tasks";

/** Hooks of the shell: settings, the assistant chat and the to-do board. */

export function useSettings() {
  return useQuery({ queryKey: queryKeys.settings, queryFn: getAllSettings });
}

export function useChatWithClaude() {
  return useMutation({
    mutationFn: ({ authToken, messages, systemPrompt }: { authToken: string; messages: ChatMessage[]; systemPrompt?: string }) =>
      chatWithClaude(authToken, messages, systemPrompt),
  });
}

export function usePendingTasks() {
  return useQuery({ queryKey: queryKeys.pendingTasks, queryFn: getTasks });
}

export function useCompletedTasks() {
  return useQuery({ queryKey: queryKeys.completedTasks, queryFn: getCompletedTasks });
}

function useTaskChange<Args, Result>(run: (args: Args) => Promise<Result>, refresh: boolean) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: run,
    onSuccess: refresh ? () => invalidateKeys(client, [queryKeys.tasks]) : undefined,
  });
}

export const useCreateTasks = () => useTaskChange((tasks: TaskInput[]) => createTasks(tasks), true);
export const useCompleteTask = () => useTaskChange((id: number) => completeTask(id), false);
export const useUncompleteTask = () => useTaskChange((id: number) => uncompleteTask(id), false);
export const useUpdateTaskPositions = () =>
  useTaskChange((positions: { id: number; position: number }[]) => updateTaskPositions(positions), false);
export const useDeleteTask = () => useTaskChange((id: number) => deleteTask(id), true);
export const useCleanupExpiredTasks = () => useTaskChange(() => cleanupExpiredTasks(), true);

/** Deletes every pending and recently completed task, one by one; yields how many went. */
export const useClearAllTasks = () =>
  useTaskChange(async () => {
    const all = [...(await getTasks()), ...(await getCompletedTasks())];
    for (const task of all) await deleteTask(task.id);
    return all.length;
  }, true);
