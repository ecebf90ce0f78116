import { fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../shell/testing/fakeShell";
import { AssistantMarkdown } from "./AssistantMarkdown";

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => {
  shell?.uninstall();
  shell = null;
  vi.restoreAllMocks();
});

describe("assistant replies", () => {
  it("render outside HTML and script links inert", () => {
    const opened: unknown[] = [];
    shell = installFakeShell({ "plugin:opener|open_url": ({ url }) => (opened.push(url), null) });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const reply = [
      'Hello <img src=x onerror="window.hacked=1"> there',
      "",
      "<script>window.hacked=2</script>",
      "",
      "[click](javascript:alert(1)) and [mail](mailto:a@b.c) and ![pic](https://img.example/p.png)",
      "",
      "[site](https://example.com/page)",
    ].join("\n");
    const { container, getByText } = render(<AssistantMarkdown text={reply} />);
    expect(container.querySelector("img, script, iframe")).toBeNull();
    expect(container.innerHTML).not.toMatch(/onerror|javascript:|<script/i);
    expect((window as unknown as { hacked?: number }).hacked).toBeUndefined();

    fireEvent.click(getByText("click"));
    fireEvent.click(getByText("mail"));
    fireEvent.click(getByText("site"));
    expect(opened).toEqual(["https://example.com/page"]);
  });

  it("sets bold text as its own line and draws both list kinds", () => {
    const { container } = render(<AssistantMarkdown text={"**Plan**\n\n1. one\n2. two\n\n- a"} />);
    expect(container.querySelector("strong")?.textContent).toBe("Plan");
    expect(container.querySelectorAll("li")).toHaveLength(3);
  });
});
