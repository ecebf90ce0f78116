import { useEffect, useState } from "react";
import { getVersion, invoke } from "./platform";

export default function App() {
  const [quota, setQuota] = useState<string>("…");
  const [version, setVersion] = useState<string>("");

  useEffect(() => {
    invoke<unknown>("get_quota_usage", {})
      .then((value) => setQuota(typeof value === "object" ? JSON.stringify(value) : String(value)))
      .catch((err) => setQuota(`error: ${String(err)}`));
    getVersion()
      .then(setVersion)
      .catch((err) => setVersion(`error: ${String(err)}`));
  }, []);

  return (
    <main className="app">
      <h1>Quorvantis</h1>
      <p>
        Quota used today: <span data-testid="quota">{quota}</span>
      </p>
      <p>
        Version <span data-testid="version">{version}</span>
      </p>
    </main>
  );
}
