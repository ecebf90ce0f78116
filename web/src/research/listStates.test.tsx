import { cleanup, render, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { ArchiveView } from "./ArchiveView";
import { CategoryDetail } from "./CategoryDetail";
import { ChannelsPanel } from "./ChannelsPanel";

afterEach(cleanup);

const none = () => {};
const space = { id: 1, name: "Space", color: null };

const panel = (loading: boolean, byCategory: Record<number, never[]>) => (
  <ChannelsPanel
    mode="categories"
    onMode={none}
    categories={[space]}
    byCategory={byCategory}
    history={{}}
    range="28D"
    avatars={{}}
    loading={loading}
    refreshing={false}
    onRefresh={none}
    onAdd={none}
    page={0}
    onPage={none}
    hiddenFromGraph={new Set()}
    hiddenFromChannelView={new Set()}
    onOpenChannel={none}
    onChannelMenu={none}
    onOpenCategory={none}
    onCategoryMenu={none}
  />
);

// Each view: how it renders while its load runs and once the load has ended with no rows.
const VIEWS: { view: string; render: (loading: boolean) => ReactElement; empty: string }[] = [
  {
    view: "the archive",
    render: (loading) => <ArchiveView categories={[]} channels={[]} loading={loading} onCategoryMenu={none} onChannelMenu={none} />,
    empty: "No archived items",
  },
  {
    view: "an open category",
    render: (loading) => (
      <CategoryDetail category={space} color="#fff" channels={[]} loading={loading} history={{}} avatars={{}} onBack={none} onOpen={none} onMenu={none} />
    ),
    empty: "No channels in this category",
  },
  {
    // categories kept from the last visit, their channels not read yet
    view: "the category cards",
    render: (loading) => panel(loading, loading ? {} : { 1: [] }),
    empty: "No channels",
  },
];

describe("Research lists", () => {
  it.each(VIEWS)("$view shows its loading style, and its empty state only once loaded", ({ render: view, empty }) => {
    const { rerender, container } = render(view(true));
    expect(screen.queryByText(empty)).toBeNull();
    expect(container.querySelector(".skeleton")).toBeTruthy();
    rerender(view(false));
    expect(screen.getByText(empty)).toBeTruthy();
    expect(container.querySelector(".skeleton")).toBeNull();
  });
});
