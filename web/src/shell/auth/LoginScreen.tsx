import { useLayoutEffect, useState, type FormEvent } from "react";
import { opener } from "../../platform";
import { websiteUrl } from "../../platform/authClient";
import { Logo } from "../Logo";
import { addStyleElement } from "../styleElement";
import { signInWithEmail, signInWithGoogle, signUpWithEmail } from "./session";

// The sign-in card keeps its white-on-dark look under every theme, the light one included.
const AUTH_SCREEN_OVERRIDE = `
:root, :root.theme-sakura {
  --bg-primary: #080808; --bg-card: #111111; --bg-elevated: #161616; --input-bg: #0f0f0f;
  --text-primary: #ffffff; --text-secondary: #b4b4b4; --text-muted: #8a8a8a; --text-faint: #5c5c5c;
  --border: rgba(255,255,255,0.08); --border-hover: rgba(255,255,255,0.16);
}
body { background: #080808; }
`;

function openSitePage(path: string) {
  opener.openUrl(`${websiteUrl()}${path}`).catch((err) =>
    console.error("[Auth] Could not open the browser:", String(err)),
  );
}

function GoogleMark() {
  return (
    <svg width="18" height="18" viewBox="0 0 24 24" aria-hidden="true" fill="currentColor">
      <path d="M21.35 11.1H12v2.98h5.35c-.23 1.4-1.63 4.1-5.35 4.1a6.18 6.18 0 0 1 0-12.36c1.94 0 3.24.83 3.98 1.54l2.71-2.61C17.04 3.2 14.74 2.2 12 2.2a9.8 9.8 0 1 0 0 19.6c5.66 0 9.41-3.98 9.41-9.58 0-.64-.07-1.13-.16-1.62z" />
    </svg>
  );
}

export function LoginScreen() {
  const [mode, setMode] = useState<"login" | "signup">("login");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  // Before the first paint, so the screen never shows without it.
  useLayoutEffect(() => addStyleElement("auth-screen-override", AUTH_SCREEN_OVERRIDE), []);

  const switchMode = (next: "login" | "signup") => {
    setMode(next);
    setError(null);
    setSuccess(null);
  };

  const continueWithGoogle = async () => {
    setError(null);
    setBusy(true);
    try {
      const { error: googleError } = await signInWithGoogle();
      if (googleError) setError(googleError.message);
    } catch {
      setError("Failed to sign in with Google");
    } finally {
      // The screen stays usable while the user signs in in the browser.
      setBusy(false);
    }
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setError(null);
    setSuccess(null);
    setBusy(true);
    try {
      if (mode === "login") {
        const { error: signInError } = await signInWithEmail(email, password);
        if (signInError) setError(signInError.message);
      } else {
        const { data, error: signUpError } = await signUpWithEmail(email, password);
        if (signUpError) setError(signUpError.message);
        else if (data.user && !data.session) {
          setSuccess("Check your email for a confirmation link! (Check spam folder too)");
          setEmail("");
          setPassword("");
        }
      }
    } catch {
      setError("Authentication failed");
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="login-screen" data-testid="login-screen">
      <div className="login-screen__glow login-screen__glow--violet" />
      <div className="login-screen__glow login-screen__glow--cyan" />
      <div className="login-screen__glow login-screen__glow--purple" />
      <div className="login-screen__grid" />
      <div className="login-screen__column">
        <div className="login-card">
          <div className="login-card__logo">
            <Logo />
          </div>
          {mode === "login" ? (
            <>
              <h1>
                Welcome <span className="gradient-text">Back</span>
              </h1>
              <p className="login-card__sub">Sign in to your Quorvantis account</p>
            </>
          ) : (
            <>
              <h1>
                Create <span className="gradient-text">Account</span>
              </h1>
              <p className="login-card__sub">Get started with Quorvantis</p>
            </>
          )}
          <button
            type="button"
            className="btn btn--outline btn--block"
            disabled={busy}
            onClick={() => void continueWithGoogle()}
          >
            <GoogleMark />
            Continue with Google
          </button>
          <div className="login-card__divider">
            <span>or continue with email</span>
          </div>
          <form onSubmit={(e) => void submit(e)}>
            <label className="field">
              <span>Email</span>
              <input
                type="email"
                required
                placeholder="you@example.com"
                value={email}
                onChange={(e) => setEmail(e.target.value)}
              />
            </label>
            <label className="field">
              <span>Password</span>
              <input
                type="password"
                required
                minLength={6}
                placeholder="Enter your password"
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
            </label>
            {mode === "login" && (
              <button type="button" className="link-button login-card__forgot" onClick={() => openSitePage("/forgot-password")}>
                Forgot password?
              </button>
            )}
            {error && (
              <div className="notice notice--error" role="alert">
                {error}
              </div>
            )}
            {success && <div className="notice notice--success">{success}</div>}
            <button type="submit" className="btn btn--primary btn--block" disabled={busy}>
              {busy ? "Processing..." : mode === "login" ? "Sign In" : "Create Account"}
            </button>
          </form>
        </div>
        <p className="login-screen__switch">
          {mode === "login" ? (
            <>
              Don't have an account?{" "}
              <button type="button" className="link-button" onClick={() => switchMode("signup")}>
                Sign up
              </button>
            </>
          ) : (
            <>
              Already have an account?{" "}
              <button type="button" className="link-button" onClick={() => switchMode("login")}>
                Sign in
              </button>
            </>
          )}
        </p>
        <p className="login-screen__legal">
          By continuing, you agree to our{" "}
          <button type="button" className="link-button" onClick={() => openSitePage("/terms")}>
            Terms
          </button>{" "}
          and{" "}
          <button type="button" className="link-button" onClick={() => openSitePage("/privacy")}>
            Privacy Policy
          </button>
        </p>
      </div>
    </div>
  );
}
