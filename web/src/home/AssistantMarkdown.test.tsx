import { fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../platform/testing/fakeShell";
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

  it.each([
    ["a bold paragraph", "**Plan**\n\nThen more.", ["Plan"], []],
    ["a bold line above its description", "**1. Orbit Explained**\nSpace facts in a minute.", ["1. Orbit Explained"], []],
    [
      "bold inside a sentence",
      "Looking at your tracked channels, **The Crispy Lab** and **Orbit Explained** are growing.",
      [],
      ["The Crispy Lab", "Orbit Explained"],
    ],
    ["bold at the start of a sentence", "**Tip:** film in daylight.", [], ["Tip:"]],
    ["bold in a list item", "- **Hooks** that ask a question", [], ["Hooks"]],
  ])("sets %s as a heading line only when it stands on its own line", (_what, reply, headings, inline) => {
    const { container } = render(<AssistantMarkdown text={reply} />);
    const strong = [...container.querySelectorAll("strong")];
    expect(strong.filter((s) => s.classList.contains("chat-md-heading")).map((s) => s.textContent)).toEqual(headings);
    expect(strong.filter((s) => !s.classList.contains("chat-md-heading")).map((s) => s.textContent)).toEqual(inline);
  });

  it("draws both list kinds", () => {
    const { container } = render(<AssistantMarkdown text={"1. one\n2. two\n\n- a"} />);
    expect(container.querySelectorAll("li")).toHaveLength(3);
  });
});
