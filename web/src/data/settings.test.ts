import type Database from "better-sqlite3";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetDbForTests, getDb } from "./db";
import {
  getAllSettings,
  getGoogleOAuthClientState,
  getSetting,
  getVoiceLabEverUsed,
  saveGoogleOAuthClient,
  setSetting,
  setVoiceLabEverUsed,
} from "./settings";
import { installSqlShell, openTestDatabase, SECRET_PREFIX, UNOPENABLE_SECRET } from "./testing/sqliteShell";

let db: Database.Database;
let shell: ReturnType<typeof installSqlShell>;

beforeEach(() => {
  db = openTestDatabase();
  shell = installSqlShell(db);
});
afterEach(() => shell.uninstall());

const stored = (key: string) =>
  (db.prepare("SELECT value FROM settings WHERE key = ?").get(key) as { value: string } | undefined)?.value;

describe("settings store", () => {
  it("reads null for a missing key and an empty object for an empty table", async () => {
    await expect(getSetting("user_name")).resolves.toBeNull();
    await expect(getAllSettings()).resolves.toEqual({});
  });

  it("keeps one row per key holding the last value", async () => {
    await setSetting("user_name", "Ann");
    await setSetting("user_name", "Bea");
    expect(db.prepare("SELECT COUNT(*) AS n FROM settings").get()).toEqual({ n: 1 });
    await expect(getSetting("user_name")).resolves.toBe("Bea");
  });

  it.each(["google_client_secret", "youtube_refresh_token"])(
    "stores %s protected at rest and reads it back plain",
    async (key) => {
      const secret = "1//0gSecret-Value_42";
      await setSetting(key, secret);
      const raw = stored(key)!;
      expect(raw.startsWith(SECRET_PREFIX)).toBe(true);
      expect(raw).not.toContain(secret);
      await expect(getSetting(key)).resolves.toBe(secret);
      await expect(getAllSettings()).resolves.toEqual({ [key]: secret });
    },
  );

  it("reads a secret row written in the clear as it is, and stores other keys in the clear", async () => {
    db.prepare("INSERT INTO settings (key, value) VALUES ('google_client_secret', 'plain-old')").run();
    await setSetting("google_client_id", "client-123");
    await expect(getAllSettings()).resolves.toEqual({ google_client_secret: "plain-old", google_client_id: "client-123" });
    expect(stored("google_client_id")).toBe("client-123");
    expect(shell.calls.filter((c) => c.cmd === "plugin:secret|protect")).toHaveLength(0);
  });

  it("takes a stored secret that cannot be opened as absent and still reads the other settings", async () => {
    db.prepare("INSERT INTO settings (key, value) VALUES ('google_client_secret', ?)").run(UNOPENABLE_SECRET);
    await setSetting("google_client_id", "client-123");
    await setSetting("youtube_refresh_token", "1//rt");
    await expect(getAllSettings()).resolves.toEqual({ google_client_id: "client-123", youtube_refresh_token: "1//rt" });
    await expect(getSetting("google_client_secret")).resolves.toBeNull();
    await expect(getGoogleOAuthClientState()).resolves.toEqual({
      clientId: "client-123",
      secretSaved: false,
      secretUnreadable: true,
    });
    // one read of the facility for all the protected rows
    expect(shell.calls.filter((c) => c.cmd === "plugin:secret|unprotect")).toHaveLength(0);
    await saveGoogleOAuthClient("client-123", "GOCSPX-new");
    await expect(getGoogleOAuthClientState()).resolves.toEqual({ clientId: "client-123", secretSaved: true, secretUnreadable: false });
    await expect(getSetting("google_client_secret")).resolves.toBe("GOCSPX-new");
  });

  it.each([
    [null, false],
    ["true", true],
    ["false", false],
    ["TRUE", false],
  ])("voicelab_ever_used stored as %s reads %s", async (value, expected) => {
    if (value !== null) db.prepare("INSERT INTO settings (key, value) VALUES ('voicelab_ever_used', ?)").run(value);
    await expect(getVoiceLabEverUsed()).resolves.toBe(expected);
  });

  it("setVoiceLabEverUsed stores the text true", async () => {
    await setVoiceLabEverUsed();
    expect(stored("voicelab_ever_used")).toBe("true");
  });
});

describe("getDb", () => {
  it("loads once, and after a failed load tries again", async () => {
    shell.uninstall();
    let loads = 0;
    shell = installSqlShell(db, {
      "plugin:sql|load": ({ db: path }) => {
        loads += 1;
        if (loads === 1) throw "unable to open database file";
        return path;
      },
    });
    resetDbForTests();
    await expect(getDb()).rejects.toContain("unable to open database file");
    const [first, second] = await Promise.all([getDb(), getDb()]);
    expect(first).toBe(second);
    expect(first.path).toBe("sqlite:quorvantis.db");
    await getDb();
    expect(loads).toBe(2);
  });
});

describe("YouTube connection", () => {
  it("is connected through an own channel's OAuth token even without the settings key, and Disconnect clears both", async () => {
    const { clearYouTubeAuth, isYouTubeConnected } = await import("./settings");
    await expect(isYouTubeConnected()).resolves.toBe(false);
    db.prepare(
      "INSERT INTO my_channels (id, name, refresh_token, access_token, token_expires_at, is_oauth) VALUES (?, ?, ?, ?, ?, 1)",
    ).run("UCown", "Own", "qvsec:v1:x", "qvsec:v1:y", 123);
    await expect(isYouTubeConnected()).resolves.toBe(true);
    await setSetting("youtube_refresh_token", "1//legacy");
    await clearYouTubeAuth();
    await expect(isYouTubeConnected()).resolves.toBe(false);
    expect(db.prepare("SELECT refresh_token, access_token, token_expires_at FROM my_channels").get()).toEqual({
      refresh_token: null,
      access_token: null,
      token_expires_at: null,
    });
    expect(stored("youtube_refresh_token")).toBeUndefined();
  });
});
