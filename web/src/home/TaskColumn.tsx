import { useDroppable } from "@dnd-kit/core";
import { SortableContext, verticalListSortingStrategy } from "@dnd-kit/sortable";
import type { TaskRow } from "../data";
import { Spinner } from "../shell/Spinner";
import type { ColumnId } from "./boardLogic";
import { TaskCard } from "./TaskCard";

interface Props {
  id: ColumnId;
  tasks: TaskRow[];
  /** The column's list has not been read yet. */
  loading?: boolean;
  animatingId: number | null;
  onDelete: (id: number) => void;
}

const HEADINGS: Record<ColumnId, { title: string; empty: string }> = {
  todo: { title: "To Do", empty: "No tasks yet" },
  completed: { title: "Completed", empty: "Drag tasks here when done" },
};

/** A heading and the droppable list of one column. */
export function TaskColumn({ id, tasks, loading = false, animatingId, onDelete }: Props) {
  const { setNodeRef, isOver } = useDroppable({ id, data: { column: id } });
  const { title, empty } = HEADINGS[id];
  return (
    <section className={`task-column ${id}${isOver ? " over" : ""}`} data-testid={`column-${id}`}>
      <h2 className="task-column-heading">
        <span className={`task-column-mark ${id}`} />
        {title}
        <span className="task-column-count">{tasks.length}</span>
      </h2>
      <SortableContext id={id} items={tasks.map((t) => t.id)} strategy={verticalListSortingStrategy}>
        <div ref={setNodeRef} className="task-column-list">
          {tasks.map((task) => (
            <TaskCard key={task.id} task={task} column={id} completing={animatingId === task.id} onDelete={onDelete} />
          ))}
          {loading ? (
            <p className="task-column-empty" role="status" aria-label={`Loading ${title}`}>
              <Spinner />
            </p>
          ) : (
            tasks.length === 0 && !isOver && <p className="task-column-empty">{empty}</p>
          )}
        </div>
      </SortableContext>
    </section>
  );
}
