import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DialogFrame } from "../shell/widgets/DialogFrame";
import { ChatHistoryPanel } from "./ChatHistoryPanel";

afterEach(cleanup);

const noop = () => {};

describe("chat history drawer", () => {
  it("closes on Escape like a dialog: the top-most layer first, and the page beneath never sees the key", async () => {
    const pageKey = vi.fn();
    document.addEventListener("keydown", pageKey);
    const closeDrawer = vi.fn();
    const closeDialog = vi.fn();
    // the drawer, and a dialog opened over it while `withDialog`
    const home = (drawerOpen: boolean, withDialog: boolean) => (
      <>
        <ChatHistoryPanel
          open={drawerOpen}
          loading={false}
          sessions={[]}
          currentSessionId={null}
          onClose={closeDrawer}
          onSelect={noop}
          onTogglePin={noop}
          onDelete={noop}
        />
        {withDialog && (
          <DialogFrame label="Over the drawer" onClose={closeDialog}>
            Sure?
          </DialogFrame>
        )}
      </>
    );
    const escape = () => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    const drawer = () => screen.queryByRole("complementary", { name: "Chat history" });
    try {
      const view = render(home(true, true));
      escape();
      expect([closeDialog.mock.calls.length, closeDrawer.mock.calls.length]).toEqual([1, 0]);
      view.rerender(home(true, false));
      escape();
      expect(closeDrawer).toHaveBeenCalledTimes(1);
      expect(pageKey).not.toHaveBeenCalled();
      // its slide-out has begun: it no longer holds the key
      view.rerender(home(false, false));
      escape();
      expect(closeDrawer).toHaveBeenCalledTimes(1);
      expect(pageKey).toHaveBeenCalledTimes(1);
      // gone once its slide-out has run (frames come slowly on a busy machine)
      await waitFor(() => expect(drawer()).toBeNull());
    } finally {
      document.removeEventListener("keydown", pageKey);
    }
  });
});
