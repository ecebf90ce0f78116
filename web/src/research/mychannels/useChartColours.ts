import { useEffect, useState } from "react";
import { gridColour } from "./myChannelsMath";

/** The chart's grid and tooltip colours, read from the theme and read again when the theme changes. */
export function useChartColours() {
  const read = () => {
    const style = getComputedStyle(document.documentElement);
    const border = style.getPropertyValue("--border").trim();
    const card = style.getPropertyValue("--bg-card").trim();
    return {
      grid: gridColour(border),
      tooltipBg: card || "#1a1a1a",
      tooltipBorder: border || "rgba(128, 128, 128, 0.3)",
    };
  };
  const [colours, setColours] = useState(read);
  useEffect(() => {
    const observer = new MutationObserver(() => setColours(read()));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["class", "data-theme"] });
    return () => observer.disconnect();
  }, []);
  return colours;
}
