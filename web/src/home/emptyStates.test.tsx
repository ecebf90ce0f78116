import { DndContext } from "@dnd-kit/core";
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ChatHistoryPanel } from "./ChatHistoryPanel";
import { TaskColumn } from "./TaskColumn";

afterEach(cleanup);

const noop = () => {};

// An empty state is a statement about stored rows: it shows only once a read came back with none.
describe("empty states", () => {
  it.each([
    { name: "history while loading", loading: true, sessions: null, shown: "Loading...", hidden: "No chat history yet" },
    { name: "history reloading over an old list", loading: true, sessions: [], shown: "Loading...", hidden: "No chat history yet" },
    { name: "history never read (the read failed)", loading: false, sessions: null, shown: null, hidden: "No chat history yet" },
    { name: "history read with no rows", loading: false, sessions: [], shown: "No chat history yet", hidden: "Loading..." },
  ])("$name", ({ loading, sessions, shown, hidden }) => {
    render(
      <ChatHistoryPanel
        open
        loading={loading}
        sessions={sessions}
        currentSessionId={null}
        onClose={noop}
        onSelect={noop}
        onTogglePin={noop}
        onDelete={noop}
      />,
    );
    if (shown) expect(screen.getByText(shown)).toBeTruthy();
    expect(screen.queryByText(hidden)).toBeNull();
  });

  it.each([
    { id: "todo" as const, title: "To Do", loading: true, empty: "No tasks yet" },
    { id: "completed" as const, title: "Completed", loading: true, empty: "Drag tasks here when done" },
    { id: "todo" as const, title: "To Do", loading: false, empty: "No tasks yet" },
    { id: "completed" as const, title: "Completed", loading: false, empty: "Drag tasks here when done" },
  ])("board column $id, loading $loading", ({ id, title, loading, empty }) => {
    render(
      <DndContext>
        <TaskColumn id={id} tasks={[]} loading={loading} animatingId={null} onDelete={noop} />
      </DndContext>,
    );
    expect(screen.queryByText(empty) !== null).toBe(!loading);
    expect(screen.queryByLabelText(`Loading ${title}`) !== null).toBe(loading);
  });
});
