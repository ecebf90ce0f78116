import { Palette, Sparkles, SlidersHorizontal } from "lucide-react";
import { useState } from "react";
import { getStoredTheme, isAmbientEnabled, setAmbientEnabled, switchTheme, THEMES } from "../theme/themes";
import { Card } from "./Card";

export function AppearanceSection() {
  const [selected, setSelected] = useState(getStoredTheme);
  const [ambient, setAmbient] = useState(isAmbientEnabled);

  return (
    <>
      <Card title="Themes" icon={<Palette size={18} />}>
        <p>Choose a color theme for the interface.</p>
        <div className="theme-grid">
          {THEMES.map((theme) => (
            <button
              key={theme.id}
              type="button"
              className={selected === theme.id ? "theme-card theme-card--selected" : "theme-card"}
              aria-pressed={selected === theme.id}
              onClick={() => {
                switchTheme(theme.id);
                setSelected(theme.id);
              }}
            >
              <span
                className="theme-card__swatch"
                style={{ background: `linear-gradient(135deg, ${theme.background} 0%, ${theme.background} 45%, ${theme.accent} 100%)` }}
              />
              <span className="theme-card__name">{theme.name}</span>
              <span className="theme-card__description">{theme.description}</span>
              {selected === theme.id && <span className="theme-card__dot" />}
            </button>
          ))}
        </div>
      </Card>
      <Card title="Ambient Effects" icon={<Sparkles size={18} />}>
        <div className="settings-row settings-row--between">
          <p>Snowflakes, embers, rain and other overlays</p>
          <button
            type="button"
            role="switch"
            aria-checked={ambient}
            aria-label="Ambient Effects"
            className={ambient ? "switch switch--on" : "switch"}
            onClick={() => {
              setAmbientEnabled(!ambient);
              setAmbient(!ambient);
            }}
          >
            <span className="switch__knob" />
          </button>
        </div>
      </Card>
      <Card title="Interface Density" icon={<SlidersHorizontal size={18} />}>
        <div className="settings-row settings-row--between">
          <p>Adjust the spacing and density of UI elements.</p>
          <span className="badge">Coming Soon</span>
        </div>
      </Card>
    </>
  );
}
