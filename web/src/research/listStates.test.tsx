import { cleanup, render, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import type { ChannelRow } from "../data";
import { afterEach, describe, expect, it } from "vitest";
import { ArchiveView } from "./ArchiveView";
import { CategoryDetail } from "./CategoryDetail";
import { ChannelsPanel, type ChartMode } from "./ChannelsPanel";
import type { ChannelsByCategory } from "./researchStats";

afterEach(cleanup);

const none = () => {};
const space = { id: 1, name: "Space", color: null };

const panel = (loading: boolean, byCategory: ChannelsByCategory, mode: ChartMode = "categories", pending?: ReadonlySet<string>) => (
  <ChannelsPanel
    mode={mode}
    pending={pending}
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

const rocket: ChannelRow = {
  id: "c",
  name: "Rocket",
  profile_picture: null,
  subscriber_count: null,
  total_views: null,
  video_count: null,
  created_at: null,
  archived: 0,
  json_profile: null,
  custom_url: "@rocket",
};

// Each place that shows a channel's view history figures, given the channels whose history is on its way.
const FIGURES: { view: string; render: (pending: ReadonlySet<string>) => ReactElement }[] = [
  { view: "a channel card", render: (pending) => panel(false, { 1: [rocket] }, "channels", pending) },
  {
    view: "a row of an open category",
    render: (pending) => (
      <CategoryDetail category={space} color="#fff" channels={[rocket]} loading={false} history={{}} pending={pending} avatars={{}} onBack={none} onOpen={none} onMenu={none} />
    ),
  },
];

describe("Research figures", () => {
  it.each(FIGURES)("$view shows the view history loading while it is on its way, and \"No data\" only once none came", ({ render: view }) => {
    const { rerender, container } = render(view(new Set(["c"])));
    expect(screen.queryByText("No data")).toBeNull();
    expect(container.querySelector('[aria-busy="true"][title="Loading view history"]')).toBeTruthy();
    rerender(view(new Set()));
    expect(screen.getAllByText("No data").length).toBeGreaterThan(0);
    expect(container.querySelector('[aria-busy="true"]')).toBeNull();
  });
});
