import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installSqlShell, openTestDatabase } from "../data/testing/sqliteShell";
import { AuthGate } from "../shell/auth/AuthGate";
import { AuthProvider, useAuth } from "../shell/auth/AuthProvider";
import { createQueryClient } from "../shell/queryClient";
import { fakeAuthClient } from "../platform/testing/fakeShell";
import { ToastProvider } from "../shell/toast/ToastProvider";
import { Niches } from "./Niches";

const NICHES = [
  {
    id: "a", name: "Cozy Builds", category: "Gaming", heat: "rising", competition: "high",
    publish_date: "2026-01-03T00:00:00Z", estimated_views_28d: 1_200_000,
    example_hooks: ["Wait for the end"],
    reference_channels: [
      { name: "Builder One", url: "https://www.youtube.com/@builderone", subscribers: "1.2M" },
      { name: "Odd Link", url: "javascript:alert(1)", subscribers: "3K" },
    ],
  },
  { id: "b", name: "Street Food", category: "Food", heat: "exploding", competition: "low", publish_date: "2026-01-02T00:00:00Z" },
  { id: "c", name: "Budget Tips", category: "Finance", heat: "stable", competition: "medium", publish_date: "2026-01-01T00:00:00Z" },
];

/**
 * The account client's query builder: every step chains, awaiting answers the table's rows (or the
 * service's refusal of the token while `tokenRefused`).
 */
function tables(rows: Record<string, unknown[]>) {
  return (table: string) => {
    const chain: Record<string, unknown> = {};
    for (const step of ["select", "lte", "eq", "order"]) chain[step] = () => chain;
    const answer = () =>
      tokenRefused ? { data: null, error: { code: "PGRST301", message: "JWT expired" } } : { data: rows[table] ?? [], error: null };
    chain.then = (resolve: (v: unknown) => void) =>
      void (table === "trending_niches" ? trendingAnswered : Promise.resolve()).then(() => resolve(answer()));
    return chain;
  };
}

let shell: ReturnType<typeof installSqlShell>;
let db: ReturnType<typeof openTestDatabase>;
let trendingAnswered: Promise<void> = Promise.resolve();
let trendingRows: unknown[];
let tokenRefused = false;
let account: ReturnType<typeof fakeAuthClient>;
const chat = vi.fn();
const opened = vi.fn();

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
  localStorage.clear();
  trendingAnswered = Promise.resolve();
  tokenRefused = false;
  trendingRows = [{ id: "t1", channel_name: "Tiny Homes", category: "Lifestyle", description: "Small living" }];
  chat.mockReset();
  opened.mockReset();
  db = openTestDatabase();
  shell = installSqlShell(db, {
    chat_with_claude: (args) => chat(args),
    search_channels: () => [],
    get_channel_details: () => Promise.reject("not found"),
    "plugin:opener|open_url": (args) => opened(args),
  });
  account = fakeAuthClient({ session: { access_token: "tok", user: { id: "u", email: "a@b.c" } } });
  account.client.from.mockImplementation(
    tables({ niches: NICHES, trending_niches: trendingRows }),
  );
});

afterEach(() => {
  cleanup();
  shell.uninstall();
});

function LogOut() {
  const { signOut } = useAuth();
  return <button onClick={() => void signOut()}>Log Out</button>;
}

/** The page behind the sign-in gate, as in the application: signing out unmounts it. */
function renderPage() {
  render(
    <QueryClientProvider client={createQueryClient()}>
      <MemoryRouter initialEntries={["/niches"]}>
        <AuthProvider>
          <ToastProvider>
            <AuthGate>
              <LogOut />
              <Routes>
                <Route path="/" element={<Niches />} />
                <Route path="/niches" element={<Niches />} />
                <Route path="/research" element={<p>Research page</p>} />
              </Routes>
            </AuthGate>
          </ToastProvider>
        </AuthProvider>
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

describe("Niches page", () => {
  it("filters and sorts the catalogue", async () => {
    renderPage();
    await waitFor(() => expect(screen.getByTestId("niche-count").textContent).toBe("3 niches"));
    expect((await screen.findAllByTestId("niche-card"))[0].textContent).toContain("Cozy Builds");
    fireEvent.change(screen.getByLabelText("Sort by"), { target: { value: "competition" } });
    const order = screen.getAllByTestId("niche-card").map((c) => c.textContent ?? "");
    expect(order.map((t) => ["Street Food", "Budget Tips", "Cozy Builds"].find((n) => t.includes(n)))).toEqual([
      "Street Food",
      "Budget Tips",
      "Cozy Builds",
    ]);
    fireEvent.change(screen.getByLabelText("Category"), { target: { value: "Gaming" } });
    expect(screen.getByTestId("niche-count").textContent).toBe("1 niche");
    fireEvent.change(screen.getByLabelText("Heat"), { target: { value: "declining" } });
    expect(screen.getByText("No niches match your filters")).toBeTruthy();
    fireEvent.click(screen.getByText("Clear all filters"));
    expect(screen.getByTestId("niche-count").textContent).toBe("3 niches");
    expect((screen.getByLabelText("Sort by") as HTMLSelectElement).value).toBe("newest");
  });

  it("a token the service refused leaves the page empty until a new sign-in reads the catalogue again", async () => {
    tokenRefused = true;
    renderPage();
    expect(await screen.findByText("New niches drop every Sunday")).toBeTruthy();
    fireEvent.click(screen.getByText("Log Out"));
    await screen.findByText("Sign in to your Quorvantis account");
    tokenRefused = false;
    account.auth.signInWithPassword.mockImplementation(async () => {
      account.emit("SIGNED_IN", { access_token: "fresh", user: { id: "u", email: "a@b.c" } });
      return { data: {}, error: null };
    });
    fireEvent.change(screen.getByPlaceholderText("you@example.com"), { target: { value: "a@b.c" } });
    fireEvent.change(screen.getByPlaceholderText("Enter your password"), { target: { value: "secret1" } });
    fireEvent.click(screen.getByRole("button", { name: "Sign In" }));
    await waitFor(() => expect(screen.getByTestId("niche-count").textContent).toBe("3 niches"));
  });

  it("shows the cards first with the saved reference channels' figures, not the catalogue's", async () => {
    db.prepare("INSERT INTO channels (id, name, custom_url, subscriber_count, archived) VALUES ('UCb1', 'Builder One', '@builderone', 5000000, 0)").run();
    renderPage();
    // the first cards found are the first painted: the saved 5M, not the catalogue's 1.2M, plus 3K
    const [first] = await screen.findAllByTestId("niche-card");
    expect(first.textContent).toContain("Cozy Builds");
    expect(first.querySelector(".niche-card__subs")?.textContent).toBe("5M subscribers");
  });

  it("opens only YouTube https reference addresses and 'Use this niche' goes to /research", async () => {
    renderPage();
    fireEvent.click(await screen.findByText("Cozy Builds"));
    const dialog = screen.getByRole("dialog");
    const odd = within(dialog).getByText("Odd Link") as HTMLButtonElement;
    expect(odd.disabled).toBe(true);
    fireEvent.click(within(dialog).getByText("Builder One"));
    await waitFor(() => expect(opened).toHaveBeenCalledWith({ url: "https://www.youtube.com/@builderone" }));
    expect(opened).toHaveBeenCalledTimes(1);
    fireEvent.click(within(dialog).getByText("Use this niche"));
    await screen.findByText("Research page");
    expect(localStorage.getItem("selectedNiche")).toBe("Cozy Builds");
  });

  it("bends a niche sent from Browse without a system prompt and shows eight ideas", async () => {
    const ideas = Array.from({ length: 9 }, (_, i) => ({ name: `Idea ${i + 1}`, description: `Why ${i + 1}`, angle: "Mashup" }));
    chat.mockResolvedValue(`Here:\n${JSON.stringify(ideas)}`);
    renderPage();
    fireEvent.contextMenu(await screen.findByText("Cozy Builds"));
    fireEvent.click(screen.getByText("Send to Niche Bending"));
    expect(await screen.findByText("Full context available - AI will use hooks, style & sources")).toBeTruthy();
    fireEvent.click(screen.getByText("Bend This Niche"));
    await waitFor(() => expect(screen.getAllByTestId("niche-idea")).toHaveLength(8));
    expect(chat).toHaveBeenCalledTimes(1);
    const args = chat.mock.calls[0][0];
    expect(args.authToken).toBe("tok");
    expect(args.systemPrompt).toBeUndefined();
    expect(args.messages).toHaveLength(1);
    expect(args.messages[0].content).toContain("**Niche Name:** Cozy Builds");
    expect(screen.getByText("Generated 8 spinoff ideas!")).toBeTruthy();
  });

  it("bends a trending niche and reports an unusable reply", async () => {
    chat.mockResolvedValue("I cannot help with that.");
    renderPage();
    fireEvent.click(await screen.findByText("Niche Bending"));
    fireEvent.click(await screen.findByText("Tiny Homes"));
    fireEvent.click(screen.getByText("Bend This Niche"));
    expect(await screen.findByText("Could not parse suggestions. Try again.")).toBeTruthy();
    expect(chat.mock.calls[0][0].messages[0].content).toContain('"Tiny Homes: Small living"');
  });

  it("shows trending niches loading, and says there are none only once their load has ended", async () => {
    let answer = () => {};
    trendingAnswered = new Promise((resolve) => (answer = resolve));
    trendingRows.length = 0;
    renderPage();
    fireEvent.click(await screen.findByText("Niche Bending"));
    await screen.findByText("Choose a trending niche to bend");
    const empty = /No trending niches available/;
    expect(screen.queryByText(empty)).toBeNull();
    expect(document.querySelector('[aria-busy="true"]')).toBeTruthy();
    answer();
    expect(await screen.findByText(empty)).toBeTruthy();
  });
});
