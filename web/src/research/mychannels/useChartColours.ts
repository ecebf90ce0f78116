import { useMemo } from "react";
import { useTheme } from "../../shell/theme/useTheme";
import { gridColour } from "./myChannelsMath";

/** The chart's grid and tooltip colours, read from the theme and read again when the theme changes. */
export function useChartColours() {
  const theme = useTheme();
  // read again for each theme
  return useMemo(() => {
    const style = getComputedStyle(document.documentElement);
    const border = style.getPropertyValue("--border").trim();
    const card = style.getPropertyValue("--bg-card").trim();
    return {
      grid: gridColour(border),
      tooltipBg: card || "#1a1a1a",
      tooltipBorder: border || "rgba(128, 128, 128, 0.3)",
    };
  }, [theme]);
}
