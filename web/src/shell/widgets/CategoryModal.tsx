import { useLayoutEffect, useRef, useState, type FormEvent } from "react";
import { DialogFrame } from "./DialogFrame";
import { errorText } from "../../platform";

const CREATE_NEW = "__create_new__";
const NONE = "";

export interface CategoryOption {
  id: number;
  name: string;
}

export function CategoryModal({
  isOpen,
  onClose,
  onAddChannel,
  categories,
}: {
  isOpen: boolean;
  onClose: () => void;
  onAddChannel: (channel: string, categoryId: number | null, newCategoryName: string | null) => Promise<void> | void;
  categories: CategoryOption[];
}) {
  const [channel, setChannel] = useState("");
  const [choice, setChoice] = useState<string>(CREATE_NEW);
  // the choice it opened with: another one is a change of the user's
  const [openedChoice, setOpenedChoice] = useState<string>(CREATE_NEW);
  const [newName, setNewName] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const channelRef = useRef<HTMLInputElement>(null);

  // Cleared in the commit that opens the dialog, before it is painted: an effect after the paint could
  // wipe what was typed or pasted into the fields the moment they showed.
  useLayoutEffect(() => {
    if (!isOpen) return;
    setChannel("");
    const first = categories.length > 0 ? String(categories[0].id) : CREATE_NEW;
    setChoice(first);
    setOpenedChoice(first);
    setNewName("");
    setError(null);
    const timer = setTimeout(() => {
      const field = channelRef.current;
      const active = document.activeElement;
      // A field the user has already gone into keeps the focus: taken away mid-typing, the rest of
      // what was typed would land in the channel field.
      if (!field || (active && active !== field.form && field.form?.contains(active))) return;
      field.focus();
    }, 100);
    return () => clearTimeout(timer);
    // only when it opens, not when the list changes while open
  }, [isOpen]);

  if (!isOpen) return null;

  const creating = choice === CREATE_NEW || categories.length === 0;
  const trimmedChannel = channel.trim();
  // A channel saved without a category would be reported as added and then removed by the orphan clean-up.
  const categoryChosen = creating ? newName.trim() !== "" : choice !== NONE;
  const changed = channel !== "" || newName !== "" || choice !== openedChoice;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!trimmedChannel || busy) return;
    const trimmedNew = newName.trim();
    if (creating && !trimmedNew) {
      setError("Please select a category or create a new one");
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await onAddChannel(trimmedChannel, creating || choice === NONE ? null : Number(choice), creating ? trimmedNew : null);
      onClose();
    } catch (err) {
      setError(errorText(err, "Failed to add channel"));
    } finally {
      setBusy(false);
    }
  };

  return (
    <DialogFrame label="Add Channel" onClose={onClose} busy={busy} dismissible={!changed} as="form" onSubmit={(e) => void submit(e)}>
        <h2>Add Channel</h2>
        <label className="field">
          <span>Channel URL or name</span>
          <input
            ref={channelRef}
            value={channel}
            disabled={busy}
            placeholder="youtube.com/@handle, @handle or channel name"
            onChange={(e) => setChannel(e.target.value)}
          />
        </label>
        <label className="field">
          <span>Category</span>
          {categories.length > 0 && (
            <select className="input" value={choice} disabled={busy} onChange={(e) => setChoice(e.target.value)}>
              <option value={NONE}>Select a category...</option>
              {categories.map((c) => (
                <option key={c.id} value={String(c.id)}>
                  {c.name}
                </option>
              ))}
              <option value={CREATE_NEW}>Create new category</option>
            </select>
          )}
        </label>
        {creating && (
          <label className="field">
            {categories.length > 0 && <span>New category name</span>}
            <input
              value={newName}
              disabled={busy}
              placeholder={categories.length > 0 ? "New category name" : "Enter category name"}
              onChange={(e) => setNewName(e.target.value)}
            />
          </label>
        )}
        {error && (
          <div className="notice notice--error" role="alert">
            {error}
          </div>
        )}
        <p className="modal-note">Channel info will be fetched automatically (no API quota used).</p>
        <div className="modal-actions">
          <button type="button" className="btn btn--ghost" disabled={busy} onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn btn--primary" disabled={!trimmedChannel || busy || !categoryChosen}>
            {busy ? (
              <>
                <span className="qv-spinner" aria-hidden="true" /> Adding...
              </>
            ) : (
              "Add Channel"
            )}
          </button>
        </div>
    </DialogFrame>
  );
}
