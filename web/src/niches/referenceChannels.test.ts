import { describe, expect, it } from "vitest";
import type { ChannelRow } from "../data/rows";
import { savedChannelIndex } from "./useReferenceChannelData";

const row = (id: string, name: string, custom_url: string | null) => ({ id, name, custom_url }) as ChannelRow;
// store order: the first channel that answers a lookup wins, whichever way it answers
const SAVED = Object.fromEntries(
  [
    row("UC1", "Cooking", "@chef"),
    row("UC2", "chef", null),
    row("UC3", "Other", "Cooking"),
    row("UC4", "Tiny", "@TINY"),
    row("UC5", "tiny", "@tiny2"),
  ].map((r) => [r.id, r]),
);

describe("saved reference channels", () => {
  const lookUp = savedChannelIndex(SAVED);
  it.each([
    [{ type: "id", value: "UC3" }, "UC3"],
    [{ type: "id", value: "UC9" }, undefined],
    [{ type: "handle", value: "chef" }, "UC1"], // "@chef" beats the later name "chef"
    [{ type: "handle", value: "CHEF" }, "UC1"],
    [{ type: "custom", value: "cooking" }, "UC1"], // the name of UC1 comes before the address of UC3
    [{ type: "handle", value: "tiny" }, "UC4"],
    [{ type: "handle", value: "tiny2" }, "UC5"],
    [{ type: "handle", value: "nobody" }, undefined],
  ] as const)("%o -> %s", (parsed, id) => {
    expect(lookUp(parsed)?.id).toBe(id);
  });
});
