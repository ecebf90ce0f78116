export const CATEGORY_COLORS = [
  "#FF3B3B",
  "#FF7A00",
  "#FFD600",
  "#00E676",
  "#00BCD4",
  "#2979FF",
  "#AA00FF",
  "#FF4081",
  "#FF6D00",
  "#1DE9B6",
] as const;

/** A category without a stored colour takes the palette entry at its position in the list. */
export function categoryColor(color: string | null | undefined, index: number): string {
  return color || CATEGORY_COLORS[((index % 10) + 10) % 10];
}
