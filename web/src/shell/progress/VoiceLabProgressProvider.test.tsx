import { act, render, renderHook, screen } from "@testing-library/react";
import { MemoryRouter, useNavigate } from "react-router-dom";
import { describe, expect, it } from "vitest";
import { ToastProvider } from "../toast/ToastProvider";
import { useVoiceLabProgress, VoiceLabProgressProvider, type VoiceLabProgressValue } from "./VoiceLabProgressProvider";

const copy = { sessionId: "session_1", lines: [{ text: "a" }, { text: "b" }], voiceVolume: 100, musicFilePath: null, musicVolumeDb: -20, musicStartTime: 0 };

function mount(route: string) {
  const handle: { progress?: VoiceLabProgressValue; go?: (to: string) => void } = {};
  function Probe() {
    handle.progress = useVoiceLabProgress();
    handle.go = useNavigate();
    return null;
  }
  render(
    <MemoryRouter initialEntries={[route]}>
      <ToastProvider>
        <VoiceLabProgressProvider>
          <Probe />
        </VoiceLabProgressProvider>
      </ToastProvider>
    </MemoryRouter>,
  );
  return handle as Required<typeof handle>;
}

describe("VoiceLabProgressProvider", () => {
  it("ignores a run of no lines", () => {
    const h = mount("/");
    act(() => h.progress.startGeneration(0, copy));
    expect([h.progress.isGenerating, h.progress.progress, h.progress.activeSession]).toEqual([false, null, null]);
  });

  it("away from VoiceLab shows the indicator and announces the end; the copy stays for the page", () => {
    const h = mount("/vault");
    act(() => h.progress.startGeneration(2, copy));
    act(() => h.progress.updateProgress(1));
    act(() => h.progress.updateLine(1, { audioPath: "/x/session_1_1.mp3", error: null }));
    expect(screen.getByTestId("voicelab-progress").textContent).toBe("Generating 1/2 lines...");
    act(() => h.progress.completeGeneration());
    expect(screen.queryByTestId("voicelab-progress")).toBeNull();
    expect(screen.getByText("Generation complete — 2 lines ready")).toBeTruthy();
    expect(h.progress.activeSession?.lines[1]).toEqual({ text: "b", audioPath: "/x/session_1_1.mp3", error: null });
    act(() => h.progress.clearSession());
    expect(h.progress.activeSession).toBeNull();
  });

  it("away from VoiceLab, a run that ended with failed lines says how many", () => {
    const h = mount("/vault");
    act(() => h.progress.startGeneration(2, copy));
    act(() => h.progress.completeGeneration(1));
    expect([screen.queryByText("Generation finished — 1 of 2 lines failed") !== null, screen.queryByText(/Generation complete/)]).toEqual([true, null]);
  });

  it("on VoiceLab shows neither indicator nor toast", () => {
    const h = mount("/voicelab");
    act(() => h.progress.startGeneration(2, copy));
    expect(screen.queryByTestId("voicelab-progress")).toBeNull();
    act(() => h.progress.completeGeneration());
    expect(screen.queryByText(/Generation complete/)).toBeNull();
    expect(h.progress.isGenerating).toBe(false);
  });

  it("cancelling drops progress and the copy; leaving the page brings the indicator", () => {
    const h = mount("/voicelab");
    act(() => h.progress.startGeneration(3, copy));
    act(() => h.go("/"));
    expect(screen.getByTestId("voicelab-progress").textContent).toBe("Generating 0/3 lines...");
    act(() => h.progress.cancelGeneration());
    expect([h.progress.isGenerating, h.progress.progress, h.progress.activeSession]).toEqual([false, null, null]);
    expect(screen.queryByTestId("voicelab-progress")).toBeNull();
  });

  it("refuses to be used outside its provider", () => {
    expect(() => renderHook(() => useVoiceLabProgress())).toThrow(
      "useVoiceLabProgress must be used within a VoiceLabProgressProvider",
    );
  });
});
