import {
  DndContext,
  KeyboardSensor,
  PointerSensor,
  closestCorners,
  useSensor,
  useSensors,
  type DragEndEvent,
} from "@dnd-kit/core";
import { sortableKeyboardCoordinates } from "@dnd-kit/sortable";
import type { BoardLists, CardPlace, ColumnId } from "./boardLogic";
import { TaskColumn } from "./TaskColumn";
import { useTodoBoard } from "./useTodoBoard";

interface SortableData {
  column?: ColumnId;
  sortable?: { containerId: string | number; index: number };
}

/** Where a drop lands: on a card, its place; on a column's free space, after its last card. */
export function dropPlaces(event: Pick<DragEndEvent, "active" | "over">, lists: BoardLists): { from: CardPlace; to: CardPlace | null } | null {
  const active = event.active.data.current as SortableData | undefined;
  if (!active?.sortable) return null;
  const from: CardPlace = { column: active.sortable.containerId as ColumnId, index: active.sortable.index };
  const over = event.over;
  if (!over) return { from, to: null };
  const target = over.data.current as SortableData | undefined;
  if (target?.sortable) return { from, to: { column: target.sortable.containerId as ColumnId, index: target.sortable.index } };
  const column = (target?.column ?? over.id) as ColumnId;
  if (column !== "todo" && column !== "completed") return { from, to: null };
  const length = lists[column].length;
  return { from, to: { column, index: column === from.column ? length - 1 : length } };
}

/** The two-column board of to-do items. */
export function TodoBoard() {
  const board = useTodoBoard();
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const onDragEnd = (event: DragEndEvent) => {
    const places = dropPlaces(event, board.lists);
    if (places) void board.onDragEnd(places.from, places.to);
  };
  return (
    <DndContext sensors={sensors} collisionDetection={closestCorners} onDragEnd={onDragEnd}>
      <div className="todo-board">
        <TaskColumn
          id="todo"
          tasks={board.lists.todo}
          loading={board.loading.todo}
          animatingId={board.animatingId}
          onDelete={(id) => void board.onDelete(id)}
        />
        <TaskColumn
          id="completed"
          tasks={board.lists.completed}
          loading={board.loading.completed}
          animatingId={board.animatingId}
          onDelete={(id) => void board.onDelete(id)}
        />
      </div>
    </DndContext>
  );
}
