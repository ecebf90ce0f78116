/**
 * The text to show for a failure. Native calls reject with their error text as a plain string; other
 * failures are errors (or error-like objects) with a message. Anything without text gives the fallback,
 * or, without one, the value written out.
 */
export function errorText(err: unknown, fallback?: string): string {
  if (typeof err === "string" && err) return err;
  if (err instanceof Error && err.message) return err.message;
  if (typeof err === "object" && err !== null && "message" in err) {
    const message = (err as { message: unknown }).message;
    if (typeof message === "string" && message) return message;
  }
  return fallback ?? String(err);
}
