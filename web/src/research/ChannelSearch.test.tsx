import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router-dom";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { installSqlShell, openTestDatabase } from "../data/testing/sqliteShell";
import { ChannelSearch } from "./ChannelSearch";

let shell: ReturnType<typeof installSqlShell>;
let queries: string[];
let failures: number;

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  queries = [];
  failures = 1;
  shell = installSqlShell(openTestDatabase(), {
    search_channels: ({ query }) => {
      queries.push(query as string);
      if (failures-- > 0) throw "Session expired - please log in again";
      return [{ id: "UC1", title: "Cats Daily", description: "", thumbnail: "", subscriber_count: 1, view_count: 2, video_count: 3 }];
    },
  });
});
afterEach(() => shell.uninstall());

it("shows a failed search's error in place of the rows, and the next keystroke searches again", async () => {
  const client = new QueryClient({ defaultOptions: { queries: { retry: 1, retryDelay: 0 } } });
  render(
    <QueryClientProvider client={client}>
      <MemoryRouter>
        <ChannelSearch token="tok" />
      </MemoryRouter>
    </QueryClientProvider>,
  );
  const box = screen.getByLabelText("Search YouTube channels");
  fireEvent.focus(box);
  fireEvent.change(box, { target: { value: "ca" } });
  expect((await screen.findByRole("alert", {}, { timeout: 15000 })).textContent).toBe("Session expired - please log in again");
  expect(screen.queryByText("No channels found")).toBeNull();
  expect(queries).toEqual(["ca"]);  // shown at once, not retried behind the user's back

  fireEvent.change(box, { target: { value: "cat" } });
  expect(await screen.findByRole("option", {}, { timeout: 15000 })).toHaveProperty("textContent", expect.stringContaining("Cats Daily"));
  expect(screen.queryByRole("alert")).toBeNull();
  expect(queries).toEqual(["ca", "cat"]);

  // Back to the text that failed: searched again, not answered from the failure.
  failures = 1;
  fireEvent.change(box, { target: { value: "dog" } });
  await screen.findByRole("alert", {}, { timeout: 15000 });
  fireEvent.change(box, { target: { value: "do" } });
  fireEvent.change(box, { target: { value: "dog" } });
  await screen.findByRole("option", {}, { timeout: 15000 });
  expect(queries).toEqual(["ca", "cat", "dog", "dog"]);
}, 60000);
