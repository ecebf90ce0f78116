import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { Trash2 } from "lucide-react";
import type { TaskRow } from "../data";
import type { ColumnId } from "./boardLogic";

interface Props {
  task: TaskRow;
  column: ColumnId;
  completing: boolean;
  onDelete: (id: number) => void;
}

// One element for every card: a board re-renders all its cards on each drag step and drop, and an
// unchanged element is not rendered again.
const DELETE_ICON = <Trash2 size={14} />;

/** One to-do card, dragged by its whole body. */
export function TaskCard({ task, column, completing, onDelete }: Props) {
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({
    id: task.id,
    data: { column },
  });
  const classes = ["task-card"];
  if (isDragging) classes.push("dragging");
  if (completing) classes.push("task-complete-animation");
  if (task.status === "completed") classes.push("done");
  return (
    <div
      ref={setNodeRef}
      className={classes.join(" ")}
      data-testid="task-card"
      data-task-id={task.id}
      style={{ transform: CSS.Transform.toString(transform), transition }}
      {...attributes}
      {...listeners}
    >
      <div className="task-card-body">
        <div className="task-card-title">{task.title}</div>
        {task.description && <div className="task-card-description">{task.description}</div>}
        <span className={`task-badge ${task.type}`}>{task.type === "ongoing" ? "Ongoing" : "Today"}</span>
      </div>
      <button
        type="button"
        className="task-delete"
        title="Delete task"
        onPointerDown={(e) => e.stopPropagation()}
        onKeyDown={(e) => e.stopPropagation()}
        onClick={(e) => {
          e.stopPropagation();
          onDelete(task.id);
        }}
      >
        {DELETE_ICON}
      </button>
    </div>
  );
}
