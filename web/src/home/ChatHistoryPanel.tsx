import { AnimatePresence, motion } from "framer-motion";
import { Pin, PinOff, Trash2, X } from "lucide-react";
import { useRef } from "react";
import { createPortal } from "react-dom";
import type { ChatSessionSummary } from "../data";
import { useEscapeLayer } from "../shell/widgets/DialogFrame";
import { formatHistoryDate } from "./chatLogic";

interface Props {
  open: boolean;
  loading: boolean;
  /** Null until the list has been read. */
  sessions: ChatSessionSummary[] | null;
  currentSessionId: string | null;
  onClose: () => void;
  onSelect: (id: string) => void;
  onTogglePin: (id: string) => void;
  onDelete: (id: string) => void;
}

/** The slide-in list of stored conversations, pinned first; Escape closes it like a dialog. */
export function ChatHistoryPanel({ open, loading, sessions, currentSessionId, onClose, onSelect, onTogglePin, onDelete }: Props) {
  const panel = useRef<HTMLElement>(null);
  useEscapeLayer(panel, open, onClose);
  let body;
  if (loading) body = <p className="history-empty">Loading...</p>;
  else if (sessions === null) body = null;
  else if (sessions.length === 0) body = <p className="history-empty">No chat history yet</p>;
  else
    body = (
      <ul className="history-list">
        {sessions.map((s) => (
          <li key={s.id}>
            <div
              role="button"
              tabIndex={0}
              className={`history-entry${s.id === currentSessionId ? " current" : ""}`}
              data-testid="history-entry"
              onClick={() => onSelect(s.id)}
              onKeyDown={(e) => {
                if (e.key === "Enter") onSelect(s.id);
              }}
            >
              <div className="history-entry-name">
                {s.is_pinned && <Pin size={12} className="history-pin" aria-label="Pinned" />}
                <span>{s.name}</span>
              </div>
              {s.first_user_message && <p className="history-entry-preview">{s.first_user_message}</p>}
              <div className="history-entry-footer">
                {formatHistoryDate(s.created_at)} · {s.message_count} messages
              </div>
              <div className="history-entry-actions">
                <button
                  type="button"
                  title={s.is_pinned ? "Unpin" : "Pin"}
                  onClick={(e) => {
                    e.stopPropagation();
                    onTogglePin(s.id);
                  }}
                >
                  {s.is_pinned ? <PinOff size={14} /> : <Pin size={14} />}
                  <span>{s.is_pinned ? "Unpin" : "Pin"}</span>
                </button>
                <button
                  type="button"
                  title="Delete"
                  onClick={(e) => {
                    e.stopPropagation();
                    onDelete(s.id);
                  }}
                >
                  <Trash2 size={14} />
                  <span>Delete</span>
                </button>
              </div>
            </div>
          </li>
        ))}
      </ul>
    );

  // Over the whole window (the dock included), outside the page's own transformed layer.
  return createPortal(
    <AnimatePresence>
      {open && (
        <>
          <motion.div
            className="history-backdrop"
            data-testid="history-backdrop"
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            exit={{ opacity: 0 }}
            onClick={onClose}
          />
          <motion.aside
            ref={panel}
            className="history-panel"
            aria-label="Chat history"
            initial={{ x: "-100%" }}
            animate={{ x: 0 }}
            exit={{ x: "-100%" }}
            transition={{ type: "tween", duration: 0.2 }}
          >
            <header className="history-header">
              <h2>Chat history</h2>
              <button type="button" title="Close" onClick={onClose}>
                <X size={16} />
              </button>
            </header>
            {body}
          </motion.aside>
        </>
      )}
    </AnimatePresence>,
    document.body,
  );
}
