import { useEffect, useState, type ReactNode } from "react";
import { Logo } from "../Logo";
import { Spinner } from "../Spinner";
import { runStartupUpdate, type StartupUpdateDeps, type StartupUpdateState } from "./startupUpdate";

const STATUS_TEXT: Record<string, string> = {
  checking: "Checking for updates...",
  downloading: "Downloading update...",
  installing: "Installing update...",
  restarting: "Restarting...",
};

/** Holds the whole interface back until the start-up update check has finished. */
export function StartupUpdateGate({
  children,
  deps,
}: {
  children: ReactNode;
  deps?: StartupUpdateDeps;
}) {
  const [state, setState] = useState<StartupUpdateState>({
    status: "checking",
    progress: 0,
    error: null,
  });

  useEffect(() => runStartupUpdate((update) => setState((s) => ({ ...s, ...update })), deps), [deps]);

  if (state.status === "no-update") return <>{children}</>;

  return (
    <div className="startup-gate" data-testid="startup-update">
      <Logo />
      <div className="startup-gate__status">
        {(state.status === "checking" ||
          state.status === "installing" ||
          state.status === "restarting") && <Spinner />}
        {state.status === "downloading" && (
          <div className="startup-gate__progress">
            <div className="startup-gate__bar">
              <div className="startup-gate__fill" style={{ width: `${state.progress}%` }} />
            </div>
            <span>{state.progress}%</span>
          </div>
        )}
        {state.status === "error" ? (
          <>
            <p className="startup-gate__error">Update failed, continuing...</p>
            {state.error && <p className="startup-gate__detail">{state.error}</p>}
          </>
        ) : (
          <p>{STATUS_TEXT[state.status]}</p>
        )}
      </div>
    </div>
  );
}
