export const AVATAR_COLORS = [
  "rgb(220, 38, 38)",
  "rgb(234, 88, 12)",
  "rgb(217, 119, 6)",
  "rgb(202, 138, 4)",
  "rgb(101, 163, 13)",
  "rgb(22, 163, 74)",
  "rgb(5, 150, 105)",
  "rgb(13, 148, 136)",
  "rgb(8, 145, 178)",
  "rgb(2, 132, 199)",
  "rgb(37, 99, 235)",
  "rgb(79, 70, 229)",
  "rgb(124, 58, 237)",
  "rgb(147, 51, 234)",
  "rgb(192, 38, 211)",
  "rgb(219, 39, 119)",
  "rgb(225, 29, 72)",
] as const;

/** A stable colour per name: h = c + ((h as int32) << 5) - h over the UTF-16 code units. */
export function avatarColor(name: string): string {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = name.charCodeAt(i) + (h << 5) - h;
  return AVATAR_COLORS[Math.abs(h) % AVATAR_COLORS.length];
}

export function avatarInitial(name: string): string {
  const trimmed = name.trim();
  return trimmed ? trimmed[0].toUpperCase() : "?";
}
