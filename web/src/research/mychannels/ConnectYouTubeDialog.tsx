import { AlertTriangle, Check, ExternalLink, Loader2, X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { youtubeOAuthQrCancel, youtubeOAuthQrExchange, youtubeOAuthQrStart } from "../../data";
import { opener } from "../../platform/plugins/opener";
import { OpenApiKeysButton } from "../../shell/settings/openSettingsSection";
import { Modal } from "./Modal";
import { YouTubeMark } from "./YouTubeMark";
import { errorText } from "../../platform";

type Status = "waiting" | "success" | "error";

const STEPS = [
  "Click Open in Browser (or copy the URL below)",
  "Sign in and grant permissions",
  "Copy the code shown in your browser",
  "Paste it below and click Connect",
];

/**
 * Connects a Google account: the consent page opens in the browser on this computer, the user pastes
 * the code it shows, and the refresh token goes to the owner. Nothing is kept here.
 */
export function ConnectYouTubeDialog({
  isOpen,
  onClose,
  onSuccess,
  clientId,
  clientSecret,
}: {
  isOpen: boolean;
  onClose: () => void;
  onSuccess: (refreshToken: string) => void;
  clientId?: string | null;
  clientSecret?: string | null;
}) {
  const [preparing, setPreparing] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [authUrl, setAuthUrl] = useState<string | null>(null);
  const [exchanging, setExchanging] = useState(false);
  const [status, setStatus] = useState<Status>("waiting");
  const [code, setCode] = useState("");
  const [progress, setProgress] = useState<string | null>(null);
  const flow = useRef(0);
  const codeField = useRef<HTMLTextAreaElement>(null);
  const callbacks = useRef({ onClose, onSuccess });
  callbacks.current = { onClose, onSuccess };

  const start = () => {
    const id = ++flow.current;
    setPreparing(true);
    setError(null);
    setStatus("waiting");
    setAuthUrl(null);
    setCode("");
    setProgress(null);
    youtubeOAuthQrStart(clientId, clientSecret).then(
      (answer) => {
        if (flow.current !== id) return;
        setAuthUrl(answer.auth_url);
        setPreparing(false);
      },
      (e) => {
        if (flow.current !== id) return;
        console.error("[QR OAuth] Failed to start:", errorText(e));
        setError(errorText(e));
        setPreparing(false);
        setStatus("error");
      },
    );
  };

  useEffect(() => {
    if (!isOpen) return;
    start();
    return () => {
      flow.current++;
      youtubeOAuthQrCancel().catch((e) => console.error("[QR OAuth] Cancel failed:", errorText(e)));
    };
    // a new flow for each opening and for changed credentials
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen, clientId, clientSecret]);

  useEffect(() => {
    if (authUrl && !preparing) codeField.current?.focus();
  }, [authUrl, preparing]);

  if (!isOpen) return null;

  const paste = async () => {
    try {
      const text = await navigator.clipboard.readText();
      setCode(text.trim());
      setError(null);
      codeField.current?.focus();
    } catch (e) {
      console.error("[QR OAuth] Failed to paste from clipboard:", errorText(e));
      setError("Failed to paste from clipboard. Please paste manually.");
    }
  };

  const connect = async () => {
    const trimmed = code.trim();
    if (!trimmed) {
      setError("Please enter the authorization code");
      return;
    }
    setExchanging(true);
    setError(null);
    setProgress("Exchanging code for access token...");
    try {
      const refreshToken = await youtubeOAuthQrExchange(trimmed, clientId, clientSecret);
      setStatus("success");
      setProgress(null);
      // the owner gets the token even when the dialog is closed during the pause
      setTimeout(() => {
        callbacks.current.onSuccess(refreshToken);
        callbacks.current.onClose();
      }, 1500);
    } catch (e) {
      setError(errorText(e));
      setProgress(null);
    } finally {
      setExchanging(false);
    }
  };

  const onCodeKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      if (code.trim() && !exchanging) void connect();
    }
  };

  const copyUrl = () => {
    if (authUrl) navigator.clipboard.writeText(authUrl).catch((e) => console.error("[QR OAuth] Failed to copy:", errorText(e)));
  };

  const openInBrowser = () => {
    if (authUrl) opener.openUrl(authUrl).catch((e) => setError(errorText(e)));
  };

  let body;
  if (preparing) {
    body = (
      <div className="mc-connect__state">
        <Loader2 className="spin" size={28} />
        <p>Preparing authentication...</p>
      </div>
    );
  } else if (status === "success") {
    body = (
      <div className="mc-connect__state">
        <Check size={36} className="mc-green" />
        <h3>Connected!</h3>
        <p className="qr-muted">Your YouTube channel has been linked successfully.</p>
      </div>
    );
  } else if (status === "error" && !authUrl) {
    body = (
      <div className="mc-connect__state">
        <X size={36} className="mc-red" />
        <h3>Failed to Start</h3>
        <p className="qr-muted">{error}</p>
        <OpenApiKeysButton text={error} />
        <button type="button" className="btn btn--primary" onClick={start}>
          Try Again
        </button>
      </div>
    );
  } else {
    body = (
      <>
        <ol className="mc-connect__steps">
          {STEPS.map((step, i) => (
            <li key={step}>
              <span className="mc-connect__step-no">{i + 1}</span>
              {step}
            </li>
          ))}
        </ol>
        <button type="button" className="btn btn--primary btn--block" onClick={openInBrowser}>
          <ExternalLink size={16} /> Open in Browser
        </button>
        <p className="qr-muted qr-small">Or open this URL in a browser on this computer:</p>
        <div className="mc-connect__url">
          <input readOnly value={authUrl ?? ""} aria-label="Consent URL" onClick={(e) => e.currentTarget.select()} />
          <button type="button" className="btn btn--ghost" onClick={copyUrl}>
            Copy to clipboard
          </button>
        </div>
        <div className="mc-connect__label">
          <label htmlFor="mc-auth-code">Authorization code:</label>
          <button type="button" className="btn btn--ghost" onClick={() => void paste()} disabled={exchanging}>
            Paste from clipboard
          </button>
        </div>
        <textarea
          id="mc-auth-code"
          ref={codeField}
          className="mc-connect__code"
          rows={3}
          placeholder="Paste the authorization code here (starts with 4/...)"
          value={code}
          disabled={exchanging}
          onChange={(e) => {
            setCode(e.target.value);
            setError(null);
          }}
          onKeyDown={onCodeKey}
        />
        {error && (
          <div className="mc-connect__error" role="alert">
            <AlertTriangle size={16} /> {error}
            <OpenApiKeysButton text={error} className="btn btn--ghost" />
          </div>
        )}
        {progress && (
          <div className="mc-connect__progress">
            <Loader2 className="spin" size={14} /> {progress}
          </div>
        )}
        <button type="button" className="btn btn--primary btn--block" disabled={!code.trim() || exchanging} onClick={() => void connect()}>
          {exchanging ? (
            <>
              <Loader2 className="spin" size={16} /> Connecting...
            </>
          ) : (
            "Connect Account"
          )}
        </button>
        <button type="button" className="btn btn--ghost btn--block" disabled={exchanging} onClick={onClose}>
          Cancel
        </button>
      </>
    );
  }

  return (
    <Modal label="Connect YouTube Account" onClose={onClose} blur busy={exchanging} dismissible={code === ""}>
      <div className="mc-connect__head">
        <YouTubeMark size={32} />
        <h2>Connect YouTube Account</h2>
      </div>
      {body}
    </Modal>
  );
}
