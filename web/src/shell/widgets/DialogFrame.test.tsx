import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { AnimatePresence } from "framer-motion";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { DialogFrame } from "./DialogFrame";

function backdropOf(name: string): HTMLElement {
  return screen.getByRole("dialog", { name }).parentElement!;
}

/** An opener button and, while open, one dialog with a field inside. */
function Harness({ busy = false, dismissible, onClose }: { busy?: boolean; dismissible?: boolean; onClose?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>Open</button>
      {open && (
        <DialogFrame
          label="Outer"
          busy={busy}
          dismissible={dismissible}
          onClose={() => {
            onClose?.();
            setOpen(false);
          }}
        >
          <p>Text</p>
          <input aria-label="Field" />
        </DialogFrame>
      )}
    </>
  );
}

function openHarness(props: { busy?: boolean; dismissible?: boolean } = {}) {
  const onClose = vi.fn();
  render(<Harness {...props} onClose={onClose} />);
  const opener = screen.getByRole("button", { name: "Open" });
  opener.focus();
  fireEvent.click(opener);
  return { onClose, opener };
}

describe("DialogFrame", () => {
  const gestures: [string, () => void][] = [
    ["Escape", () => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" })],
    ["a press on the backdrop", () => fireEvent.mouseDown(backdropOf("Outer"))],
  ];

  it.each(gestures)("%s closes it and gives the focus back to the opener", (_, gesture) => {
    const { onClose, opener } = openHarness();
    const dialog = screen.getByRole("dialog", { name: "Outer" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(dialog.contains(document.activeElement)).toBe(true);
    gesture();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  // busy: its work runs; not dismissible: the user typed or changed something in it (only its own buttons close it)
  it.each(
    gestures.flatMap(([gesture, act]) =>
      [
        { busy: false, dismissible: undefined, closes: true },
        { busy: false, dismissible: true, closes: true },
        { busy: true, dismissible: true, closes: false },
        { busy: false, dismissible: false, closes: false },
        { busy: true, dismissible: false, closes: false },
      ].map((row) => ({ gesture, act, ...row })),
    ),
  )("$gesture with busy $busy, dismissible $dismissible: closes $closes", ({ act, busy, dismissible, closes }) => {
    const pageKey = vi.fn();
    document.addEventListener("keydown", pageKey);
    try {
      const { onClose } = openHarness({ busy, dismissible });
      fireEvent.change(screen.getByRole("textbox", { name: "Field" }), { target: { value: "typed" } });
      act();
      expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
      expect(screen.queryByRole("dialog", { name: "Outer" }) === null).toBe(closes);
      if (!closes) {
        // still the top layer: the field keeps what was typed and the focus stays inside
        expect((screen.getByRole("textbox", { name: "Field" }) as HTMLInputElement).value).toBe("typed");
        expect(screen.getByRole("dialog", { name: "Outer" }).contains(document.activeElement)).toBe(true);
      }
      // open or closed by it, the dialog took the key: the page beneath never acts on it
      expect(pageKey).not.toHaveBeenCalled();
    } finally {
      document.removeEventListener("keydown", pageKey);
    }
  });

  it("a dialog that becomes dismissible again answers Escape and the backdrop", () => {
    function Editing() {
      const [open, setOpen] = useState(true);
      const [text, setText] = useState("");
      return open ? (
        <DialogFrame label="Edit" dismissible={text === ""} onClose={() => setOpen(false)}>
          <input aria-label="Name" value={text} onChange={(e) => setText(e.target.value)} />
        </DialogFrame>
      ) : null;
    }
    render(<Editing />);
    const field = screen.getByRole("textbox", { name: "Name" });
    fireEvent.change(field, { target: { value: "x" } });
    fireEvent.keyDown(field, { key: "Escape" });
    fireEvent.mouseDown(backdropOf("Edit"));
    expect(screen.getByRole("dialog", { name: "Edit" })).toBeTruthy();
    fireEvent.change(field, { target: { value: "" } });
    fireEvent.keyDown(field, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Edit" })).toBeNull();
  });

  it.each([
    ["text", () => screen.getByText("Text")],
    ["a field", () => screen.getByRole("textbox", { name: "Field" })],
    ["the card", () => screen.getByRole("dialog", { name: "Outer" })],
  ])("a press on %s inside does not close it", (_, target) => {
    const { onClose } = openHarness();
    fireEvent.mouseDown(target());
    fireEvent.click(target());
    expect(onClose).not.toHaveBeenCalled();
  });

  it("keeps a field that took the focus itself, and other keys do nothing", () => {
    const onClose = vi.fn();
    render(
      <DialogFrame label="Auto" onClose={onClose}>
        <input aria-label="Name" autoFocus />
      </DialogFrame>,
    );
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Name" }));
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    fireEvent.keyDown(document.activeElement!, { key: "Escape", isComposing: true });
    expect(onClose).not.toHaveBeenCalled();
  });

  it("Escape closes only the top-most dialog, and the page beneath never sees it", () => {
    const pageKey = vi.fn();
    document.addEventListener("keydown", pageKey);
    function Panel() {
      const [outer, setOuter] = useState(true);
      const [inner, setInner] = useState(true);
      const [confirm, setConfirm] = useState(false);
      return (
        <>
          {outer && (
            <DialogFrame label="Panel" onClose={() => setOuter(false)}>
              <button onClick={() => setConfirm(true)}>Delete</button>
              {/* mounted in the same commit as the panel: its effects run first, yet it is the top one */}
              {inner && (
                <DialogFrame label="Inner" onClose={() => setInner(false)}>
                  <p>Inner</p>
                </DialogFrame>
              )}
            </DialogFrame>
          )}
          {/* a confirmation beside its panel, opened later */}
          {confirm && (
            <DialogFrame label="Confirm" onClose={() => setConfirm(false)}>
              <p>Sure?</p>
            </DialogFrame>
          )}
        </>
      );
    }
    const escape = () => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    const open = () => screen.queryAllByRole("dialog").map((d) => d.getAttribute("aria-label"));
    try {
      render(<Panel />);
      expect(open()).toEqual(["Panel", "Inner"]);
      escape();
      expect(open()).toEqual(["Panel"]);
      const del = screen.getByRole("button", { name: "Delete" });
      del.focus();
      fireEvent.click(del);
      expect(open()).toEqual(["Panel", "Confirm"]);
      expect(screen.getByRole("dialog", { name: "Confirm" }).contains(document.activeElement)).toBe(true);
      escape();
      expect(open()).toEqual(["Panel"]);
      expect(document.activeElement).toBe(del);
      escape();
      expect(open()).toEqual([]);
      expect(pageKey).not.toHaveBeenCalled();
      escape();
      expect(pageKey).toHaveBeenCalledTimes(1);
    } finally {
      document.removeEventListener("keydown", pageKey);
    }
  });

  it("an exiting dialog inside AnimatePresence no longer answers; the one beneath does", async () => {
    const closed: string[] = [];
    function Stack() {
      const [top, setTop] = useState(true);
      return (
        <>
          <DialogFrame label="Below" onClose={() => closed.push("below")}>
            <p>Below</p>
          </DialogFrame>
          <AnimatePresence>
            {top && (
              <DialogFrame
                key="top"
                label="Top"
                onClose={() => (closed.push("top"), setTop(false))}
                cardMotion={{ initial: { opacity: 0 }, animate: { opacity: 1 }, exit: { opacity: 0 }, transition: { duration: 0.2 } }}
              >
                <p>Top</p>
              </DialogFrame>
            )}
          </AnimatePresence>
        </>
      );
    }
    render(<Stack />);
    fireEvent.keyDown(document.body, { key: "Escape" });
    // still on screen while it fades out
    expect(screen.getByRole("dialog", { name: "Top" })).toBeTruthy();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(closed).toEqual(["top", "below"]);
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Top" })).toBeNull());
  });
});
