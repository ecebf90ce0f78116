import { useQueryClient } from "@tanstack/react-query";
import { Check, KeyRound } from "lucide-react";
import { useEffect, useState } from "react";
import { invalidateKeys, queryKeys } from "../../data/queryKeys";
import { saveGoogleOAuthClient, type GoogleOAuthClientState } from "../../data/settings";
import { Card } from "./Card";
import { errorText } from "../../platform";

/** Whether connecting a channel has both halves of the user's OAuth client. */
export function hasGoogleOAuthClient(client: GoogleOAuthClientState | null): boolean {
  return !!client?.clientId && client.secretSaved;
}

/**
 * The user's own Google OAuth client. The stored secret is never shown: the field stays empty and
 * saving with it empty keeps the stored one.
 */
export function ApiKeysSection({
  stored,
  onSaved,
}: {
  stored: GoogleOAuthClientState | null;
  onSaved: (client: GoogleOAuthClientState) => void;
}) {
  const queryClient = useQueryClient();
  const [clientId, setClientId] = useState(stored?.clientId ?? "");
  const [secret, setSecret] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => setClientId(stored?.clientId ?? ""), [stored?.clientId]);

  const trimmedId = clientId.trim();
  const trimmedSecret = secret.trim();
  const secretSaved = !!stored?.secretSaved;
  const secretUnreadable = !!stored?.secretUnreadable;
  const unchanged = trimmedId === (stored?.clientId ?? "") && !trimmedSecret;
  const canSave = !saving && !!trimmedId && (!!trimmedSecret || secretSaved) && !unchanged;

  const save = async () => {
    if (!canSave) return;
    setSaving(true);
    setError(null);
    try {
      await saveGoogleOAuthClient(trimmedId, trimmedSecret);
      setSecret("");
      onSaved({ clientId: trimmedId, secretSaved: true, secretUnreadable: false });
      // every reader of the settings, also pages not shown now (their queries do not refetch on mount)
      await invalidateKeys(queryClient, [queryKeys.settings], true);
    } catch (err) {
      console.error("Failed to save API keys:", err);
      setError(`Failed to save API keys: ${errorText(err)}`);
    } finally {
      setSaving(false);
    }
  };

  return (
    <Card title="Google OAuth Client" icon={<KeyRound size={18} />}>
      <p>
        Connecting your own YouTube channels needs your own Google OAuth client of the "Desktop app" kind, created in
        Google Cloud Console. Enter its Client ID and Client Secret here.
      </p>
      <form
        className="settings-form"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        {error && (
          <div className="notice notice--error" role="alert">
            {error}
          </div>
        )}
        {secretUnreadable && !trimmedSecret && (
          <div className="notice notice--warning" role="status">
            The stored Client Secret could not be read on this computer. Please enter it again.
          </div>
        )}
        <label className="field">
          <span>Google OAuth Client ID</span>
          <input
            placeholder="1234567890-abc.apps.googleusercontent.com"
            autoComplete="off"
            spellCheck={false}
            value={clientId}
            onChange={(e) => setClientId(e.target.value)}
          />
        </label>
        <label className="field">
          <span>Client Secret</span>
          <input
            type="password"
            placeholder={secretSaved ? "Saved (leave empty to keep it)" : "Enter client secret"}
            autoComplete="off"
            value={secret}
            onChange={(e) => setSecret(e.target.value)}
          />
        </label>
        <div className="settings-row">
          <button type="submit" className="btn btn--primary" disabled={!canSave}>
            {saving ? (
              <>
                <span className="qv-spinner" aria-hidden="true" /> Saving...
              </>
            ) : (
              "Save"
            )}
          </button>
        </div>
      </form>
      {hasGoogleOAuthClient(stored) && unchanged && (
        <p className="settings-saved">
          <Check size={14} /> API keys saved
        </p>
      )}
    </Card>
  );
}
