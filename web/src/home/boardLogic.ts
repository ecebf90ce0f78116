import type { TaskRow } from "../data";

/** The to-do board's pure parts: moving a card between the two lists and the queue of writes. */

export type ColumnId = "todo" | "completed";

export interface BoardLists {
  todo: TaskRow[];
  completed: TaskRow[];
}

export interface CardPlace {
  column: ColumnId;
  index: number;
}

export type QueuedWrite =
  | { kind: "complete"; id: number }
  | { kind: "uncomplete"; id: number }
  | { kind: "positions"; positions: { id: number; position: number }[] };

/**
 * The lists after a drop and the writes it needs: a status change when the card changed columns, then
 * every card's place in its column. Null when nothing moved.
 */
export function moveCard(
  lists: BoardLists,
  from: CardPlace,
  to: CardPlace | null,
): { lists: BoardLists; moved: TaskRow; writes: QueuedWrite[] } | null {
  if (!to || (to.column === from.column && to.index === from.index)) return null;
  const source = [...lists[from.column]];
  const [moved] = source.splice(from.index, 1);
  if (!moved) return null;
  const target = to.column === from.column ? source : [...lists[to.column]];
  target.splice(Math.min(to.index, target.length), 0, moved);
  const next: BoardLists = { ...lists, [from.column]: source, [to.column]: target };

  const writes: QueuedWrite[] = [];
  if (from.column !== to.column) writes.push({ kind: to.column === "completed" ? "complete" : "uncomplete", id: moved.id });
  writes.push({
    kind: "positions",
    positions: [
      ...next.todo.map((t, position) => ({ id: t.id, position })),
      ...next.completed.map((t, position) => ({ id: t.id, position })),
    ],
  });
  return { lists: next, moved, writes };
}

export interface WriteRunner {
  complete: (id: number) => Promise<unknown>;
  uncomplete: (id: number) => Promise<unknown>;
  positions: (positions: { id: number; position: number }[]) => Promise<unknown>;
}

/**
 * Runs queued writes one at a time in queue order, each awaited before the next; writes queued during a
 * drain are taken by that drain. A failing write is reported and the drain goes on.
 */
export class WriteQueue {
  private queue: QueuedWrite[] = [];
  private draining = false;

  constructor(
    private readonly runner: WriteRunner,
    private readonly onFailure: (err: unknown) => void,
    private readonly onDrained: () => void,
  ) {}

  get busy(): boolean {
    return this.draining || this.queue.length > 0;
  }

  push(writes: QueuedWrite[]): Promise<void> {
    this.queue.push(...writes);
    return this.drain();
  }

  private async drain(): Promise<void> {
    if (this.draining || this.queue.length === 0) return;
    this.draining = true;
    try {
      for (let write = this.queue.shift(); write; write = this.queue.shift()) {
        try {
          if (write.kind === "complete") await this.runner.complete(write.id);
          else if (write.kind === "uncomplete") await this.runner.uncomplete(write.id);
          else await this.runner.positions(write.positions);
        } catch (err) {
          console.error("Failed to save task operation:", err);
          this.onFailure(err);
        }
      }
    } finally {
      this.draining = false;
    }
    this.onDrained();
  }
}
