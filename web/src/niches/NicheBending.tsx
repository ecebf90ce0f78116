import { motion } from "framer-motion";
import { Copy, Sparkles, X } from "lucide-react";
import { useState } from "react";
import { chatWithClaude } from "../data/commands";
import type { Niche } from "../data/niches";
import { useTrendingNiches } from "../data/niches";
import { useAuth } from "../shell/auth/AuthProvider";
import { useToast } from "../shell/toast/ToastProvider";
import {
  buildCustomNichePrompt,
  buildNicheAnalysisPrompt,
  NICHE_ANGLE_STYLES,
  nicheAngleStyle,
  parseNicheSuggestions,
  type BentIdea,
} from "./nicheLogic";

export function NicheBending({ preselected, onClearPreselected }: { preselected: Niche | null; onClearPreselected: () => void }) {
  const { session } = useAuth();
  const { showToast } = useToast();
  const trending = useTrendingNiches();
  const trendingList = trending.data ?? [];
  const [mode, setMode] = useState<"select" | "custom">("select");
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [customText, setCustomText] = useState("");
  const [generating, setGenerating] = useState(false);
  const [results, setResults] = useState<BentIdea[]>([]);
  const [label, setLabel] = useState("");

  const chosen = trendingList.find((t) => t.id === chosenId) ?? null;
  const canBend = (!!chosen || !!preselected || customText.trim() !== "") && !generating;

  const clear = () => {
    setChosenId(null);
    setCustomText("");
    setResults([]);
    setLabel("");
    onClearPreselected();
  };

  const bend = async () => {
    const token = session?.access_token;
    if (!token) {
      showToast("Please sign in to use this feature", "error");
      return;
    }
    let prompt: string;
    let what: string;
    if (mode === "custom" && customText.trim() !== "") {
      what = customText.trim();
      prompt = buildCustomNichePrompt(what);
    } else if (preselected) {
      what = preselected.name;
      prompt = buildNicheAnalysisPrompt(preselected);
    } else if (chosen) {
      what = chosen.channel_name;
      prompt = buildCustomNichePrompt(chosen.description ? `${chosen.channel_name}: ${chosen.description}` : chosen.channel_name);
    } else {
      showToast("Please enter or select a niche first", "error");
      return;
    }
    setGenerating(true);
    setResults([]);
    setLabel(what);
    try {
      // No system prompt: the backend answers with its own default assistant prompt.
      const reply = await chatWithClaude(token, [{ role: "user", content: prompt }]);
      const ideas = parseNicheSuggestions(reply);
      if (ideas.length === 0) {
        showToast("Could not parse suggestions. Try again.", "error");
      } else {
        setResults(ideas);
        showToast(`Generated ${ideas.length} spinoff ideas!`, "success");
      }
    } catch (err) {
      console.error("[Niches] bending failed:", err);
      showToast("Error: Failed to generate ideas", "error");
    } finally {
      setGenerating(false);
    }
  };

  const copy = async (idea: BentIdea) => {
    try {
      await navigator.clipboard.writeText(`${idea.name}\n\n${idea.description}`);
      showToast("Copied to clipboard", "success");
    } catch (err) {
      console.error("[Niches] copy failed:", err);
    }
  };

  return (
    <div className="niche-bending">
      <div className="niche-bending__modes">
        <button type="button" className={mode === "select" ? "niche-tab niche-tab--active" : "niche-tab"} onClick={() => setMode("select")}>
          Select from Trending
        </button>
        <button type="button" className={mode === "custom" ? "niche-tab niche-tab--active" : "niche-tab"} onClick={() => setMode("custom")}>
          Enter Custom Niche
        </button>
      </div>

      {preselected && (
        <div className="niche-bending__banner">
          <div>
            <strong>{preselected.name}</strong>
            <div>Full context available - AI will use hooks, style &amp; sources</div>
          </div>
          <button type="button" aria-label="Remove selected niche" onClick={onClearPreselected}>
            <X size={16} />
          </button>
        </div>
      )}

      {mode === "select" && !preselected && (
        <div>
          <h3>Choose a trending niche to bend</h3>
          {trending.isLoading ? (
            <div className="niche-bending__trending" aria-busy="true">
              {[0, 1, 2].map((i) => (
                <div key={i} className="niche-trend skeleton" style={{ height: 44 }} />
              ))}
            </div>
          ) : trendingList.length === 0 ? (
            <p className="niche-muted">No trending niches available. Use custom input or send a niche from Browse tab.</p>
          ) : (
            <div className="niche-bending__trending">
              {trendingList.map((t) => (
                <button
                  key={t.id}
                  type="button"
                  className={t.id === chosenId ? "niche-trend niche-trend--chosen" : "niche-trend"}
                  onClick={() => setChosenId(t.id)}
                >
                  <span>{t.channel_name}</span>
                  {t.category && <small>{t.category}</small>}
                </button>
              ))}
            </div>
          )}
        </div>
      )}

      {mode === "custom" && (
        <div>
          <h3>Describe your niche</h3>
          <textarea
            className="niche-bending__text"
            rows={3}
            value={customText}
            onChange={(e) => setCustomText(e.target.value)}
            placeholder="e.g., Wholesome stories about dogs with emotional twists, Satisfying cleaning videos with ASMR..."
          />
        </div>
      )}

      <div className="niche-bending__actions">
        <button type="button" className="niche-primary" disabled={!canBend} onClick={bend}>
          <Sparkles size={16} /> {generating ? "Generating Ideas..." : "Bend This Niche"}
        </button>
        {(results.length > 0 || chosenId || customText) && (
          <button type="button" className="niche-secondary" onClick={clear}>
            Clear
          </button>
        )}
      </div>

      {results.length > 0 ? (
        <div className="niche-bending__results">
          <div className="niche-muted">
            Bending from <strong>{label}</strong>
          </div>
          <div className="niche-bending__grid">
            {results.map((idea, i) => {
              const style = nicheAngleStyle(idea.angle);
              return (
                <motion.button
                  key={`${idea.name}-${i}`}
                  type="button"
                  className="niche-idea"
                  data-testid="niche-idea"
                  title="Copy to clipboard"
                  style={{ background: style.background, borderColor: style.border, boxShadow: `0 0 12px ${style.glow}` }}
                  initial={{ opacity: 0, y: 8 }}
                  animate={{ opacity: 1, y: 0 }}
                  transition={{ delay: 0.1 + 0.05 * i }}
                  onClick={() => copy(idea)}
                >
                  <span className="niche-idea__angle" style={{ color: style.text, borderColor: style.border }}>
                    {idea.angle}
                  </span>
                  <strong>{idea.name}</strong>
                  <p>{idea.description}</p>
                  <Copy size={14} className="niche-idea__copy" />
                </motion.button>
              );
            })}
          </div>
          <div className="niche-bending__legend">
            {NICHE_ANGLE_STYLES.map((s) => (
              <span key={s.name} style={{ color: s.text, borderColor: s.border, background: s.background }}>
                {s.name}
              </span>
            ))}
          </div>
          <p className="niche-muted">Click any card to copy it to clipboard</p>
        </div>
      ) : (
        !generating && (
          <div className="niche-bending__ready">
            <h3>Ready to bend some niches</h3>
            <p>Select a niche or enter your own, then generate creative spinoff ideas</p>
            <p className="niche-muted">Tip: Right-click a niche in Browse tab to send it here with full context</p>
          </div>
        )
      )}
    </div>
  );
}
