import { useEffect, useState } from "react";
import { getVersion, invoke } from "../platform";

/**
 * A visually hidden round trip to the native side at start (quota counter and version), present
 * before sign-in so that smoke tests of both transports can see the page reach the backend.
 */
export function ShellProbe() {
  const [quota, setQuota] = useState("");
  const [version, setVersion] = useState("");

  useEffect(() => {
    invoke<number>("get_quota_usage", {})
      .then((value) => setQuota(String(value)))
      .catch((err) => setQuota(`error: ${String(err)}`));
    getVersion()
      .then(setVersion)
      .catch((err) => setVersion(`error: ${String(err)}`));
  }, []);

  return (
    <div className="visually-hidden" data-testid="shell-probe">
      <h1>Quorvantis</h1>
      <span data-testid="quota">{quota}</span>
      <span data-testid="version">{version}</span>
    </div>
  );
}
