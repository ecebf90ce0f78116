import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { AVATAR_COLORS, avatarColor, avatarInitial } from "./avatarColor";
import { CategoryModal } from "./CategoryModal";
import { categoryColor, CATEGORY_COLORS } from "./categoryColors";
import { ChannelAvatar } from "./ChannelAvatar";
import { announceContextMenu, CONTEXT_MENU_OPENING, fitMenuPosition } from "./contextMenuBus";
import { formatDate, resolveCssColor, stripBracketedCues } from "./utils";

describe("text and number helpers", () => {
  it("strips caption cues within a line only and collapses whitespace", () => {
    expect(stripBracketedCues("  [Music] hello   [Applause] world [a\nb] ")).toBe("hello world [a\nb]");
  });

  it("resolves style variables on the root element, leaving other values alone", () => {
    document.documentElement.style.setProperty("--accent", " #f0527a ");
    expect(resolveCssColor("var(--accent)")).toBe("#f0527a");
    expect(resolveCssColor("var(--missing)")).toBe("var(--missing)");
    expect(resolveCssColor("#123456")).toBe("#123456");
  });

  it("category colours cycle through the palette by position", () => {
    expect(categoryColor(null, 0)).toBe(CATEGORY_COLORS[0]);
    expect(categoryColor(undefined, 12)).toBe(CATEGORY_COLORS[2]);
    expect(categoryColor("#abcdef", 3)).toBe("#abcdef");
  });
});

describe("formatDate", () => {
  const options: Intl.DateTimeFormatOptions[] = [
    { month: "short", day: "numeric" },
    { month: "short", day: "numeric", year: "numeric" },
    { month: "short", day: "numeric", timeZone: "UTC" },
    { month: "long", day: "numeric", year: "numeric", hour: "2-digit", minute: "2-digit" },
  ];
  const dates = [new Date("2024-01-05T23:30:00Z"), new Date("2026-12-31T00:00:00Z"), new Date(NaN)];
  it.each(options)("reads as toLocaleString with %o, a reused formatter and invalid dates included", (opts) => {
    for (let round = 0; round < 2; round++) {
      for (const date of dates) expect(formatDate(date, opts)).toBe(date.toLocaleString("en-US", opts));
    }
  });
});

describe("context menus", () => {
  const viewport = { width: 1280, height: 800 };
  it.each([
    [{ x: 1270, y: 100 }, { x: 1090, y: 100 }], // near the right edge: opens to the left
    [{ x: 100, y: 700 }, { x: 100, y: 450 }], // near the bottom: opens upwards
    [{ x: 300, y: 300 }, { x: 300, y: 300 }],
  ])("fitMenuPosition(%o) -> %o", (point, expected) => {
    expect(fitMenuPosition(point, 180, 250, viewport)).toEqual(expected);
  });

  it("a menu wider than the window is kept 8 px from the left", () => {
    expect(fitMenuPosition({ x: 100, y: 10 }, 180, 250, { width: 150, height: 800 })).toEqual({ x: 8, y: 10 });
  });

  it("announces the opening menu's id", () => {
    const seen: string[] = [];
    const handler = (e: Event) => seen.push((e as CustomEvent<{ menuId: string }>).detail.menuId);
    window.addEventListener(CONTEXT_MENU_OPENING, handler);
    announceContextMenu("research-card");
    window.removeEventListener(CONTEXT_MENU_OPENING, handler);
    expect(seen).toEqual(["research-card"]);
  });
});

describe("avatars", () => {
  it("an empty name shows '?' on the first colour; other names hash stably", () => {
    expect(avatarInitial("   ")).toBe("?");
    expect(avatarColor("")).toBe(AVATAR_COLORS[0]);
    expect(avatarInitial("  mrbeast")).toBe("M");
    // h("ab") = 98 + (97 << 5) - 97 = 3105 -> 3105 mod 17 = 11
    expect(avatarColor("ab")).toBe(AVATAR_COLORS[11]);
    // long names wrap within 32 bits in the shift but stay exact elsewhere
    expect(AVATAR_COLORS).toContain(avatarColor("x".repeat(500)));
  });

  it("renders the initial when there is no image", () => {
    render(<ChannelAvatar name="" />);
    const initial = screen.getByText("?");
    expect(initial.style.background).toBe(AVATAR_COLORS[0]);
  });

  it("shows a preloaded data URL at once", () => {
    const { container } = render(<ChannelAvatar name="Chan" channelId="UC1" preloadedAvatar="data:image/png;base64,AAAA" />);
    expect(container.querySelector("img")?.getAttribute("src")).toBe("data:image/png;base64,AAAA");
  });
});

describe("CategoryModal", () => {
  it("leaving 'Select a category...' selected keeps Add Channel disabled: a channel without a category would be cleaned up", async () => {
    const onAdd = vi.fn(async () => {});
    render(
      <CategoryModal isOpen onClose={vi.fn()} onAddChannel={onAdd} categories={[{ id: 4, name: "Finance" }]} />,
    );
    fireEvent.change(screen.getByPlaceholderText(/@handle/), { target: { value: "  @someone  " } });
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "" } });
    const add = screen.getByRole("button", { name: "Add Channel" }) as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    fireEvent.click(add);
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "4" } });
    expect(add.disabled).toBe(false);
    fireEvent.click(add);
    await waitFor(() => expect(onAdd).toHaveBeenCalledWith("@someone", 4, null));
    expect(onAdd).toHaveBeenCalledTimes(1);
  });

  it("without categories a new name is required (Add Channel disabled until then), and a failure keeps the dialog open with its message", async () => {
    const onAdd = vi.fn(async () => {
      throw new Error("Channel not found");
    });
    const onClose = vi.fn();
    render(<CategoryModal isOpen onClose={onClose} onAddChannel={onAdd} categories={[]} />);
    fireEvent.change(screen.getByPlaceholderText(/@handle/), { target: { value: "abc" } });
    expect((screen.getByRole("button", { name: "Add Channel" }) as HTMLButtonElement).disabled).toBe(true);
    expect(onAdd).not.toHaveBeenCalled();

    fireEvent.change(screen.getByPlaceholderText("Enter category name"), { target: { value: " Tech " } });
    fireEvent.click(screen.getByRole("button", { name: "Add Channel" }));
    expect(await screen.findByText("Channel not found")).toBeTruthy();
    expect(onAdd).toHaveBeenCalledWith("abc", null, "Tech");
    expect(onClose).not.toHaveBeenCalled();
  });

  // The channel field takes the focus a moment after the dialog opens, unless the user is already in a field.
  it.each([
    { into: "nothing", focused: () => null, expected: /@handle/ },
    { into: "the new category name", focused: () => screen.getByPlaceholderText("Enter category name"), expected: "Enter category name" },
  ])("after going into $into, the focus ends in the right field", ({ focused, expected }) => {
    vi.useFakeTimers();
    try {
      render(<CategoryModal isOpen onClose={vi.fn()} onAddChannel={vi.fn()} categories={[]} />);
      focused()?.focus();
      act(() => vi.advanceTimersByTime(100));
      expect(document.activeElement).toBe(screen.getByPlaceholderText(expected));
    } finally {
      vi.useRealTimers();
    }
  });

  // A change of the user's keeps it open on Escape; undone, the dialog closes on Escape again.
  it.each([
    { changed: "nothing", edit: () => {}, closes: true },
    { changed: "the channel", edit: () => fireEvent.change(screen.getByPlaceholderText(/@handle/), { target: { value: "@x" } }), closes: false },
    { changed: "the category", edit: () => fireEvent.change(screen.getByRole("combobox"), { target: { value: "" } }), closes: false },
    {
      changed: "the category and back",
      edit: () => {
        fireEvent.change(screen.getByRole("combobox"), { target: { value: "" } });
        fireEvent.change(screen.getByRole("combobox"), { target: { value: "4" } });
      },
      closes: true,
    },
  ])("Escape after changing $changed closes it: $closes", ({ edit, closes }) => {
    const onClose = vi.fn();
    render(<CategoryModal isOpen onClose={onClose} onAddChannel={vi.fn()} categories={[{ id: 4, name: "Finance" }]} />);
    edit();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
  });
});
