import { Check, Heart, Bookmark, PenLine, Trash2, CheckCircle2 } from "lucide-react";
import { useState, type ReactNode } from "react";
import type { IdeaCard, SavedIdea } from "../data";
import { FloatingPanel, MoreOptionsButton } from "../shell/widgets/ContextMenu";
import { styleTagColor } from "./ideation";

export interface IdeaActions {
  like?: () => void;
  save?: () => void;
  write: () => void;
  remove?: () => void;
  toggleRewritten?: () => void;
}

interface MenuItem {
  label: string;
  icon: ReactNode;
  run?: () => void;
  divider?: boolean;
  danger?: boolean;
}

/** One idea, unsaved (from the last generation) or saved, with its menu and right-click menu. */
export function IdeaCardView({ idea, saved, actions }: { idea: IdeaCard | SavedIdea; saved?: SavedIdea; actions: IdeaActions }) {
  const [menu, setMenu] = useState<{ x: number; y: number; kind: "button" | "context" } | null>(null);
  const rewrittenLabel = saved?.rewritten ? "Unmark as Rewritten" : "Mark as Rewritten";

  const items = (kind: "button" | "context"): MenuItem[] => {
    if (!saved) {
      return [
        { label: "I Like This", icon: <Heart size={14} />, run: actions.like },
        { label: "Save Idea", icon: <Bookmark size={14} />, run: actions.save, divider: true },
        { label: "Write Script", icon: <PenLine size={14} />, run: actions.write },
      ];
    }
    const mark = { label: rewrittenLabel, icon: <CheckCircle2 size={14} />, run: actions.toggleRewritten };
    const write = { label: "Write Script", icon: <PenLine size={14} />, run: actions.write };
    const remove = { label: "Delete", icon: <Trash2 size={14} />, run: actions.remove, divider: true, danger: true };
    return kind === "button" ? [mark, write, remove] : [write, mark, remove];
  };

  return (
    <div
      className="idea-card"
      data-testid="idea-card"
      onContextMenu={(e) => {
        e.preventDefault();
        setMenu({ x: e.clientX, y: e.clientY, kind: "context" });
      }}
    >
      <div className="idea-card__chips">
        {saved?.rewritten && (
          <span className="qs-chip qs-chip--success">
            <Check size={12} /> Rewritten
          </span>
        )}
        {saved && <span className="qs-chip">{saved.category_name}</span>}
        {idea.style_tag && (
          <span className="qs-chip" style={{ color: styleTagColor(idea.style_tag), borderColor: "currentColor" }}>
            {idea.style_tag}
          </span>
        )}
        <MoreOptionsButton
          className="idea-card__more"
          onClick={(e) => {
            const rect = e.currentTarget.getBoundingClientRect();
            setMenu({ x: rect.right - 180, y: rect.bottom + 5, kind: "button" });
          }}
        />
      </div>
      <h4 className="idea-card__title">{idea.title}</h4>
      <p className="idea-card__hook">"{idea.hook}"</p>
      <p className="idea-card__outline">{idea.outline}</p>
      <button className="btn btn--outline idea-card__write" onClick={actions.write}>
        <PenLine size={14} /> Write Full Script
      </button>
      {menu && (
        <FloatingPanel x={menu.x} y={menu.y} onClose={() => setMenu(null)} className="context-menu">
          {items(menu.kind).map((item) => (
            <div key={item.label}>
              {item.divider && <div className="context-menu__divider" />}
              <button
                role="menuitem"
                className={item.danger ? "context-menu__item context-menu__item--danger" : "context-menu__item"}
                onClick={() => {
                  setMenu(null);
                  item.run?.();
                }}
              >
                {item.icon}
                {item.label}
              </button>
            </div>
          ))}
        </FloatingPanel>
      )}
    </div>
  );
}
