import { AlertTriangle, Archive, Check, ChevronDown, Copy, ExternalLink, Mic, Trash2, Wand2 } from "lucide-react";
import { memo, useCallback, useEffect, useMemo, useState, type MouseEvent } from "react";
import type { ScriptWithJob } from "../data";
import { ContextMenu, MoreOptionsButton, type ContextMenuItem } from "../shell/widgets/ContextMenu";
import { announceContextMenu, useCloseOnOtherMenu } from "../shell/widgets/contextMenuBus";
import { countWords, shortDate, toParagraphs } from "./scriptText";

export interface ScriptCardActions {
  press: (scriptId: number, e: MouseEvent) => void;
  copy: (text: string) => Promise<boolean>;
  sendToRewrite: (script: ScriptWithJob) => void;
  sendToVoiceLab: (script: ScriptWithJob, shownText: string, rewritten: boolean) => void;
  openVideo: (script: ScriptWithJob) => void;
  archive: (script: ScriptWithJob) => void;
  remove: (script: ScriptWithJob) => void;
}

const COPIED_MS = 2000;
const selecting = (e: MouseEvent) => e.ctrlKey || e.metaKey;

/** The first line of the shown text (its first 100 characters when that line is empty). */
function collapsedLine(text: string): string {
  const first = text.split("\n")[0];
  return first || text.slice(0, 100);
}

export const ScriptCard = memo(function ScriptCard({
  script,
  marked,
  selected,
  actions,
}: {
  script: ScriptWithJob;
  marked: boolean;
  selected: boolean;
  actions: ScriptCardActions;
}) {
  const [showRewritten, setShowRewritten] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [copied, setCopied] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const menuId = `script-list-item-menu-${script.id}`;
  const hasRewrite = !!script.rewritten_text;
  const raw = hasRewrite && showRewritten ? (script.rewritten_text as string) : script.text;
  const shown = useMemo(() => toParagraphs(raw), [raw]);
  const words = useMemo(() => countWords(raw), [raw]);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  // Listening only while open keeps a long list from holding a listener per card.
  const closeMenu = useCallback(() => setMenu(null), []);
  useCloseOnOtherMenu(!!menu, menuId, closeMenu);

  const openMenu = (x: number, y: number) => {
    announceContextMenu(menuId);
    setMenu({ x, y });
  };

  // With Ctrl or Cmd held the card's buttons do nothing, so that the press selects the card.
  const button = (run: () => void) => (e: MouseEvent) => {
    if (selecting(e)) return;
    run();
  };

  const copy = async () => {
    if (await actions.copy(shown)) setCopied(true);
  };
  const voiceLab = () => actions.sendToVoiceLab(script, shown, hasRewrite && showRewritten);

  const items: ContextMenuItem[] = [
    { label: "Copy Script", icon: <Copy size={14} />, onClick: () => void copy() },
    { label: "Send to Rewrite", icon: <Wand2 size={14} />, onClick: () => actions.sendToRewrite(script) },
    { label: "Send to VoiceLab", icon: <Mic size={14} />, onClick: voiceLab },
    { label: "Open Original Video", icon: <ExternalLink size={14} />, onClick: () => actions.openVideo(script) },
    { label: "Archive Script", icon: <Archive size={14} />, divider: true, onClick: () => actions.archive(script) },
    { label: "Delete Script", icon: <Trash2 size={14} />, variant: "danger", onClick: () => actions.remove(script) },
  ];

  return (
    <div
      className={selected ? "script-card script-card--selected" : "script-card"}
      data-testid="script-card"
      data-script-id={script.id}
      onClick={(e) => {
        const onControl = (e.target as Element).closest("button, a, input, select");
        if (onControl && !selecting(e)) return;
        actions.press(script.id, e);
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        openMenu(e.clientX, e.clientY);
      }}
    >
      <div className="script-card__head">
        <button
          className="script-card__chevron"
          aria-label={expanded ? "Collapse" : "Expand"}
          aria-expanded={expanded}
          onClick={button(() => setExpanded(!expanded))}
        >
          <ChevronDown size={16} className={expanded ? "rotated" : undefined} />
        </button>
        <div className="script-card__title-block">
          <div className="script-card__title">
            <span className="script-card__title-text">
              {script.title}
            </span>
            {marked && (
              <span className="script-card__similar" title="Similar script exists" aria-label="Similar script exists">
                <AlertTriangle size={14} />
              </span>
            )}
          </div>
          <div className="qs-muted qs-small">
            {script.channel_name} · {shortDate(script.scraped_at)}
          </div>
        </div>
        <span className="script-card__words">{words}w</span>
        {hasRewrite && (
          <div className="qs-segmented qs-segmented--small">
            <button className={showRewritten ? "" : "active"} onClick={button(() => setShowRewritten(false))}>
              Original
            </button>
            <button className={showRewritten ? "active" : ""} onClick={button(() => setShowRewritten(true))}>
              Rewritten
            </button>
          </div>
        )}
        <div className="script-card__buttons">
          <button className="qs-icon-button" title="Open on YouTube" onClick={button(() => actions.openVideo(script))}>
            <ExternalLink size={15} />
          </button>
          <button className="qs-icon-button" title={copied ? "Copied!" : "Copy script"} onClick={button(() => void copy())}>
            {copied ? <Check size={15} /> : <Copy size={15} />}
          </button>
          <button className="qs-icon-button" title="Send to VoiceLab" onClick={button(voiceLab)}>
            <Mic size={15} />
          </button>
          <MoreOptionsButton
            onClick={(e) => {
              if (selecting(e)) {
                actions.press(script.id, e);
                return;
              }
              const rect = e.currentTarget.getBoundingClientRect();
              openMenu(rect.right - 180, rect.bottom + 5);
            }}
          />
        </div>
      </div>
      <div className={expanded ? "script-card__text script-card__text--expanded" : "script-card__text"}>
        {expanded ? shown : collapsedLine(shown)}
      </div>
      {menu && <ContextMenu x={menu.x} y={menu.y} items={items} onClose={closeMenu} />}
    </div>
  );
});
