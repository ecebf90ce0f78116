/**
 * A sign-in callback can be handed to the application by anything that can open a
 * "quorvantis://" address. It is taken only while a Google sign-in that the user started in this
 * window is waiting for its answer, so an outside link cannot sign the user into another account.
 */
export const GOOGLE_SIGN_IN_WINDOW_MS = 10 * 60 * 1000;

let pendingUntil = 0;

export function beginGoogleSignIn(now = Date.now()): void {
  pendingUntil = now + GOOGLE_SIGN_IN_WINDOW_MS;
}

export function endGoogleSignIn(): void {
  pendingUntil = 0;
}

export function isGoogleSignInPending(now = Date.now()): boolean {
  return now < pendingUntil;
}
