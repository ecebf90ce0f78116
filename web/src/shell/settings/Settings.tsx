import { useQueryClient } from "@tanstack/react-query";
import {
  AlertTriangle,
  Check,
  Info,
  Keyboard,
  KeyRound,
  LogOut,
  Mic,
  Palette,
  RotateCcw,
  Shield,
  SlidersHorizontal,
  User,
  MonitorPlay,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useState } from "react";
import { useLocation } from "react-router-dom";
import { getVersion } from "../../platform";
import { clearYouTubeAuth, getGoogleOAuthClientState, isYouTubeConnected, type GoogleOAuthClientState } from "../../data/settings";
import { resetAppData } from "../../data/reset";
import { useAuth } from "../auth/AuthProvider";
import { useOnboarding } from "../onboarding/OnboardingProvider";
import { PageTransition } from "../PageTransition";
import { DATA_PRIVACY_STATEMENT } from "../privacyStatement";
import { APP_VERSION } from "../version";
import { AccountSection } from "./AccountSection";
import { ApiKeysSection, hasGoogleOAuthClient } from "./ApiKeysSection";
import { Card } from "./Card";
import { AppearanceSection } from "./AppearanceSection";
import { sectionAskedFor, type SettingsSection } from "./openSettingsSection";
import { ResetDialog } from "./ResetDialog";


const SECTIONS: { id: SettingsSection; label: string; Icon: LucideIcon }[] = [
  { id: "voice", label: "Voice", Icon: Mic },
  { id: "my-channels", label: "My Channels", Icon: MonitorPlay },
  { id: "api-keys", label: "API Keys", Icon: KeyRound },
  { id: "preferences", label: "Preferences", Icon: SlidersHorizontal },
  { id: "appearance", label: "Appearance", Icon: Palette },
  { id: "disclaimers", label: "Disclaimers", Icon: Shield },
  { id: "account", label: "Account", Icon: User },
];

function Spin() {
  return <span className="qv-spinner" aria-hidden="true" />;
}

export default function Settings() {
  const location = useLocation();
  const [section, setSection] = useState<SettingsSection>(() => sectionAskedFor(location.state) ?? "voice");
  const [version, setVersion] = useState("");
  const [connected, setConnected] = useState<boolean | null>(null);
  const [googleClient, setGoogleClient] = useState<GoogleOAuthClientState | null>(null);
  const [disconnecting, setDisconnecting] = useState(false);
  const [resetOpen, setResetOpen] = useState(false);
  const [resetting, setResetting] = useState(false);
  const [loggingOut, setLoggingOut] = useState(false);
  const { userName, setUserName } = useOnboarding();
  const { signOut } = useAuth();
  const queryClient = useQueryClient();
  const [nameText, setNameText] = useState(userName ?? "");

  useEffect(() => setNameText(userName ?? ""), [userName]);

  useEffect(() => {
    let cancelled = false;
    getVersion()
      .then((v) => !cancelled && setVersion(v))
      .catch(() => !cancelled && setVersion(APP_VERSION));
    isYouTubeConnected()
      .then((yes) => !cancelled && setConnected(yes))
      .catch((err) => console.error("Failed to read YouTube connection:", err));
    getGoogleOAuthClientState()
      .then((client) => !cancelled && setGoogleClient(client))
      .catch((err) => console.error("Failed to read API keys:", err));
    return () => {
      cancelled = true;
    };
  }, []);

  const disconnect = async () => {
    setDisconnecting(true);
    try {
      await clearYouTubeAuth();
      setConnected(false);
    } catch (err) {
      console.error("Failed to disconnect YouTube:", err);
    } finally {
      setDisconnecting(false);
    }
  };

  const trimmedName = nameText.trim();
  const saveName = () => {
    if (!trimmedName || trimmedName === userName) return;
    setUserName(trimmedName).catch((err) => console.error("Failed to save user name:", err));
  };

  const logOut = async () => {
    setLoggingOut(true);
    try {
      await signOut();
    } catch (err) {
      console.error("Failed to log out:", err);
      setLoggingOut(false);
    }
  };

  const reset = async () => {
    setResetting(true);
    try {
      await resetAppData();
      await queryClient.invalidateQueries();
      setResetOpen(false);
      window.location.reload();
    } catch (err) {
      console.error("Failed to reset app data:", err);
      setResetting(false);
    }
  };

  return (
    <PageTransition className="settings-page">
      <header className="page-header">
        <h1>Settings</h1>
        <p>Manage your preferences and appearance.</p>
      </header>
      <div className="settings-layout">
        <nav className="settings-nav" aria-label="Settings sections">
          {SECTIONS.map(({ id, label, Icon }) => (
            <button
              key={id}
              type="button"
              className={section === id ? "settings-nav__item settings-nav__item--active" : "settings-nav__item"}
              aria-current={section === id ? "true" : undefined}
              onClick={() => setSection(id)}
            >
              <Icon size={18} />
              {label}
            </button>
          ))}
        </nav>
        <div className="settings-content">
          {section === "voice" && (
            <Card title="Voice Settings" icon={<Mic size={18} />}>
              <p>
                Voice settings are configured per-session in VoiceLab. Select from the voice library and adjust
                settings like stability and similarity boost when generating audio.
              </p>
            </Card>
          )}

          {section === "my-channels" && (
            <Card title="Connected Account" icon={<MonitorPlay size={18} />}>
              {connected ? (
                <>
                  <p>Your YouTube account is connected. Disconnect to remove the stored OAuth token.</p>
                  <button className="btn btn--danger" disabled={disconnecting} onClick={() => void disconnect()}>
                    {disconnecting ? (
                      <>
                        <Spin /> Disconnecting...
                      </>
                    ) : (
                      "Disconnect YouTube Account"
                    )}
                  </button>
                </>
              ) : (
                <p>No YouTube account connected. Go to Research &gt; My Channels to connect your account.</p>
              )}
              {googleClient && !hasGoogleOAuthClient(googleClient) && (
                <>
                  <p>Connecting needs your own Google OAuth client: add its Client ID and Client Secret in API Keys.</p>
                  <button className="btn btn--primary" onClick={() => setSection("api-keys")}>
                    Open API Keys
                  </button>
                </>
              )}
            </Card>
          )}

          {section === "api-keys" && <ApiKeysSection stored={googleClient} onSaved={setGoogleClient} />}

          {section === "preferences" && (
            <>
              <Card title="Your Name" icon={<User size={18} />}>
                <p>This is how you'll be greeted throughout the app.</p>
                <div className="settings-row">
                  <input
                    className="input"
                    placeholder="Enter your name"
                    value={nameText}
                    onChange={(e) => setNameText(e.target.value)}
                  />
                  <button
                    className="btn btn--primary"
                    disabled={!trimmedName || trimmedName === userName}
                    onClick={saveName}
                  >
                    Save
                  </button>
                </div>
                {userName && trimmedName === userName && (
                  <p className="settings-saved">
                    <Check size={14} /> Name saved
                  </p>
                )}
              </Card>
              <Card title="About Quorvantis" icon={<Info size={18} />}>
                <p>
                  Quorvantis is a desktop research tool for YouTube Shorts creators. Search channels, analyze
                  performance metrics, and extract video scripts for research purposes.
                </p>
                <p className="settings-muted" data-testid="settings-version">
                  Version {version || "..."}
                </p>
              </Card>
              <Card title="Data Storage" icon={<Shield size={18} />}>
                <p>{DATA_PRIVACY_STATEMENT}</p>
              </Card>
              <Card title="Keyboard Shortcuts" icon={<Keyboard size={18} />}>
                <div className="shortcut-row">
                  <span>Select video</span>
                  <kbd>Ctrl + Click</kbd>
                </div>
                <div className="shortcut-row">
                  <span>Context menu</span>
                  <kbd>Right Click</kbd>
                </div>
              </Card>
            </>
          )}

          {section === "appearance" && <AppearanceSection />}

          {section === "disclaimers" && (
            <>
              <Card title="Transcript Extraction" icon={<AlertTriangle size={18} />}>
                <p>
                  Quorvantis extracts publicly available video transcripts and metadata from YouTube. This operates
                  similarly to how a browser would access public video pages. Use of this feature is subject to
                  YouTube's Terms of Service. We recommend using this tool responsibly and in compliance with
                  applicable laws and platform policies.
                </p>
              </Card>
              <Card title="Data Storage & Privacy" icon={<Shield size={18} />}>
                <p>{DATA_PRIVACY_STATEMENT}</p>
              </Card>
            </>
          )}

          {section === "account" && (
            <>
              <AccountSection />
              <Card title="Reset App Data" icon={<RotateCcw size={18} />}>
                <p>
                  Clear all local data including channels, categories, scraped scripts, and activity history. Your
                  vault entries will not be affected.
                </p>
                <button className="btn btn--danger" onClick={() => setResetOpen(true)}>
                  Reset All Data
                </button>
              </Card>
              <Card title="Log Out" icon={<LogOut size={18} />}>
                <p>Sign out of your Quorvantis account. You'll need to log in again to access the app.</p>
                <button className="btn btn--danger" disabled={loggingOut} onClick={() => void logOut()}>
                  {loggingOut ? (
                    <>
                      <Spin /> Logging out...
                    </>
                  ) : (
                    "Log Out"
                  )}
                </button>
              </Card>
            </>
          )}
        </div>
      </div>
      <ResetDialog
        open={resetOpen}
        resetting={resetting}
        onCancel={() => !resetting && setResetOpen(false)}
        onConfirm={() => void reset()}
      />
    </PageTransition>
  );
}
