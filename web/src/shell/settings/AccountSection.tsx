import { Check, Key, Mail } from "lucide-react";
import { useEffect, useState } from "react";
import { useAuth } from "../auth/AuthProvider";
import { changePassword } from "../auth/session";
import { Card } from "./Card";
import { errorText } from "../../platform";

export const PASSWORD_SUCCESS_CLOSE_MS = 2000;

/** The checks of the password form, in order; the first failure's text, or null. */
export function validatePasswordChange(current: string, next: string, confirm: string): string | null {
  if (!current || !next || !confirm) return "Please fill in all fields";
  if (next !== confirm) return "New passwords do not match";
  if (next.length < 6) return "New password must be at least 6 characters";
  if (next === current) return "New password must be different from current password";
  return null;
}

export function AccountSection() {
  const { user } = useAuth();
  const [open, setOpen] = useState(false);
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState(false);
  const [updating, setUpdating] = useState(false);

  useEffect(() => {
    if (!success) return;
    const timer = setTimeout(() => {
      setOpen(false);
      setSuccess(false);
    }, PASSWORD_SUCCESS_CLOSE_MS);
    return () => clearTimeout(timer);
  }, [success]);

  const clearFields = () => {
    setCurrent("");
    setNext("");
    setConfirm("");
  };

  const cancel = () => {
    setOpen(false);
    clearFields();
    setError(null);
    setSuccess(false);
  };

  const update = async () => {
    setError(null);
    setSuccess(false);
    const invalid = validatePasswordChange(current, next, confirm);
    if (invalid) {
      setError(invalid);
      return;
    }
    setUpdating(true);
    try {
      const { error: changeError } = await changePassword(current, next, user?.email ?? "");
      if (changeError) setError(changeError.message);
      else {
        setSuccess(true);
        clearFields();
      }
    } catch (err) {
      setError(errorText(err));
    } finally {
      setUpdating(false);
    }
  };

  return (
    <>
      <Card title="Signed In As" icon={<Mail size={18} />}>
        <p data-testid="signed-in-email">{user?.email || "Unknown"}</p>
      </Card>
      <Card title="Change Password" icon={<Key size={18} />}>
        <p>Update your account password</p>
        {!open && (
          <button className="btn btn--ghost" onClick={() => setOpen(true)}>
            Change Password
          </button>
        )}
        {open && (
          <form
            className="password-form"
            onSubmit={(e) => {
              e.preventDefault();
              void update();
            }}
          >
            {error && (
              <div className="notice notice--error" role="alert">
                {error}
              </div>
            )}
            {success && (
              <div className="notice notice--success">
                <Check size={14} /> Password changed successfully!
              </div>
            )}
            <label className="field">
              <span>Current Password</span>
              <input type="password" placeholder="Enter current password" value={current} onChange={(e) => setCurrent(e.target.value)} />
            </label>
            <label className="field">
              <span>New Password</span>
              <input type="password" placeholder="Min. 6 characters" value={next} onChange={(e) => setNext(e.target.value)} />
            </label>
            <label className="field">
              <span>Confirm New Password</span>
              <input type="password" placeholder="Confirm new password" value={confirm} onChange={(e) => setConfirm(e.target.value)} />
            </label>
            <div className="settings-row">
              <button type="submit" className="btn btn--primary" disabled={updating}>
                {updating ? (
                  <>
                    <span className="qv-spinner" aria-hidden="true" /> Updating...
                  </>
                ) : (
                  "Update Password"
                )}
              </button>
              <button type="button" className="btn btn--ghost" onClick={cancel}>
                Cancel
              </button>
            </div>
          </form>
        )}
      </Card>
    </>
  );
}
