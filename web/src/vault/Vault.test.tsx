import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type Database from "better-sqlite3";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installSqlShell, openTestDatabase } from "../data/testing/sqliteShell";
import { createQueryClient } from "../shell/queryClient";
import { ToastProvider } from "../shell/toast/ToastProvider";
import { Vault } from "./Vault";

configure({ asyncUtilTimeout: 10000 });

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;
/** Reads of the vault's lists wait here until the test lets them through. */
let held: (() => void)[] = [];

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  db = openTestDatabase();
  held = [];
  shell = installSqlShell(db, {
    "plugin:sql|select": ({ query, values }) => {
      const rows = () => db.prepare(query as string).all(...((values as unknown[] | undefined) ?? []));
      if (!/FROM vault_entries/i.test(query as string)) return rows();
      return new Promise((resolve) => held.push(() => resolve(rows())));
    },
  });
});

afterEach(() => {
  cleanup();
  shell.uninstall();
});

function renderVault() {
  render(
    <QueryClientProvider client={createQueryClient()}>
      <ToastProvider>
        <Vault />
      </ToastProvider>
    </QueryClientProvider>,
  );
}

async function releaseReads() {
  await waitFor(() => expect(held.length).toBeGreaterThan(0));
  for (const release of held.splice(0)) release();
}

describe("Vault lists while they load", { timeout: 60000 }, () => {
  it.each([
    ["the live entries", false, "No videos found"],
    ["the archive", true, "No archived entries"],
  ])("%s show the loading style, and their empty state only once the load ended with no rows", async (_name, archive, emptyText) => {
    renderVault();
    if (archive) {
      await releaseReads();
      await screen.findByText("No videos found");
      fireEvent.click(screen.getByRole("button", { name: /^Archive/ }));
    }
    await waitFor(() => expect(held.length).toBeGreaterThan(0));
    expect(document.querySelector("[aria-busy=true]")).not.toBeNull();
    expect(screen.queryByText(emptyText)).toBeNull();
    await releaseReads();
    await screen.findByText(emptyText);
    expect(document.querySelector("[aria-busy=true]")).toBeNull();
  });
});
