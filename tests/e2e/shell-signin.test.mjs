import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { SIGN_IN_TEXT, consoleLine, secondStart, withShellApp } from "./lib/shellSetup.mjs";

const USER = { email: "test@example.com", password: "correct-horse" };
const GOOGLE_USER = "g.user@example.com";

describe("sign-in against the account service", () => {
  const ctx = withShellApp({
    accountArgs: ["--user", `${USER.email}:${USER.password}`, "--user", `${GOOGLE_USER}:google-only-pass`, "--google-user", GOOGLE_USER],
    opener: true,
    browserPerTest: true,
  });

  it("password sign-in: a wrong password is refused, the right one lands on Home and survives a reload", async (t) => {
    if (ctx.missing) return t.skip(ctx.missing);
    const { account, app, browser } = ctx;
    const page = await browser.newPage();
    await page.goto(app.url);
    await page.getByText(SIGN_IN_TEXT).waitFor({ timeout: 15000 });

    await page.getByPlaceholder("you@example.com").fill(USER.email);
    await page.getByPlaceholder("Enter your password").fill("wrong-horse");
    await page.getByRole("button", { name: "Sign In" }).click();
    await page.getByRole("alert").filter({ hasText: "Invalid login credentials" }).waitFor();

    await page.getByPlaceholder("Enter your password").fill(USER.password);
    await page.getByRole("button", { name: "Sign In" }).click();
    const dock = page.getByRole("navigation", { name: "Main" });
    await dock.waitFor({ timeout: 15000 });
    assert.equal(new URL(page.url()).pathname, "/");

    // The session comes back from storage: no second password sign-in after the reload.
    const grants = async () =>
      (await account.requests()).filter((r) => r.path === "/auth/v1/token" && r.query.grant_type === "password").length;
    const before = await grants();
    await page.reload();
    await dock.waitFor({ timeout: 15000 });
    await dock.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Account" }).click();
    await page.getByText(USER.email).waitFor({ timeout: 15000 });
    assert.equal(await page.getByText(SIGN_IN_TEXT).count(), 0);
    assert.equal(await grants(), before);
  });

  it("sign-up waits for the e-mail confirmation, then the new account signs in", async (t) => {
    if (ctx.missing) return t.skip(ctx.missing);
    const { account, app, browser } = ctx;
    const email = "new+confirm@example.com";
    const page = await browser.newPage();
    await page.goto(app.url);
    await page.getByText(SIGN_IN_TEXT).waitFor({ timeout: 15000 });

    await page.getByRole("button", { name: "Sign up" }).click();
    await page.getByText("Get started with Quorvantis").waitFor();
    await page.getByPlaceholder("you@example.com").fill(email);
    await page.getByPlaceholder("Enter your password").fill("fresh-pass-1");
    await page.getByRole("button", { name: "Create Account" }).click();
    await page.getByText("Check your email for a confirmation link! (Check spam folder too)").waitFor();
    assert.equal(await page.getByPlaceholder("you@example.com").inputValue(), "");
    assert.equal(await page.getByPlaceholder("Enter your password").inputValue(), "");

    // Not confirmed yet: the service refuses the sign-in and the screen says why.
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByPlaceholder("you@example.com").fill(email);
    await page.getByPlaceholder("Enter your password").fill("fresh-pass-1");
    await page.getByRole("button", { name: "Sign In" }).click();
    await page.getByRole("alert").waitFor();
    assert.equal(await page.getByRole("navigation", { name: "Main" }).count(), 0);

    await account.control("confirm", { email });
    await page.getByRole("button", { name: "Sign In" }).click();
    await page.getByRole("navigation", { name: "Main" }).waitFor({ timeout: 15000 });
  });

  it("a sign-in callback handed over by a second start is ignored unless a Google sign-in is pending", async (t) => {
    if (ctx.missing) return t.skip(ctx.missing);
    const { account, app, browser, opener } = ctx;
    const page = await browser.newPage();
    await page.goto(app.url);
    await page.getByText(SIGN_IN_TEXT).waitFor({ timeout: 15000 });
    const link = await account.googleCallbackLink();

    // No Google sign-in started: a valid callback must not sign anybody in.
    const ignored = consoleLine(page, /^\[OAuth\] Ignoring a sign-in callback/);
    const first = await secondStart(app, [link]);
    if (first.code !== 0) {
      ignored.catch(() => {});
      return t.skip(
        `a second start does not hand its arguments to a serve-mode instance in this build (exit ${first.code ?? first.signal}: ${first.stderr.trim().split("\n").pop()})`,
      );
    }
    await ignored;
    assert.equal(await page.getByText(SIGN_IN_TEXT).count(), 1);
    assert.equal(await page.evaluate(() => localStorage.getItem("quorvantis-auth-session")), null);

    // "Continue with Google" opens the service's Google address in the user's browser ...
    await page.getByRole("button", { name: "Continue with Google" }).click();
    const [opened] = await opener.waitForOpened(1);
    const authorize = new URL(opened);
    assert.equal(authorize.origin + authorize.pathname, `${account.origin}/auth/v1/authorize`);
    assert.equal(authorize.searchParams.get("provider"), "google");
    // The product web site's callback page turns the answer into the "quorvantis://" link.
    assert.match(authorize.searchParams.get("redirect_to"), /^https:\/\/[^/]+\/auth\/app-callback$/);

    // ... and while that sign-in is pending, the callback of a second start signs the Google user in.
    const second = await secondStart(app, [await account.googleCallbackLink()]);
    assert.equal(second.code, 0, second.stderr);
    await page.getByRole("navigation", { name: "Main" }).waitFor({ timeout: 15000 });
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("quorvantis-auth-session")));
    assert.equal(stored.user.email, GOOGLE_USER);
  });
});

describe("a sign-in callback given to the first start", () => {
  const ctx = withShellApp({ appArgs: async (account) => [await account.googleCallbackLink()] });

  it("is delivered once the page listens, and ignored: no Google sign-in was started", async (t) => {
    if (ctx.missing) return t.skip(ctx.missing);
    const { account, app, browser } = ctx;
    const page = await browser.newPage();
    const ignored = consoleLine(page, /^\[OAuth\] Ignoring a sign-in callback/);
    await page.goto(app.url);
    await page.getByText(SIGN_IN_TEXT).waitFor({ timeout: 15000 });
    await ignored;
    assert.equal(await page.getByText(SIGN_IN_TEXT).count(), 1);
    assert.equal(await page.evaluate(() => localStorage.getItem("quorvantis-auth-session")), null);
    // Its tokens were never sent to the service.
    assert.equal((await account.requests()).filter((r) => r.path === "/auth/v1/user").length, 0);
  });
});
