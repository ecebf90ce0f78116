import { motion } from "framer-motion";
import { useState, type FormEvent } from "react";
import { Spinner } from "../Spinner";
import { Wordmark } from "./Wordmark";

export const WELCOME_FADE_MS = 400;

export function WelcomeScreen({ onSubmit }: { onSubmit: (name: string) => Promise<void> }) {
  const [name, setName] = useState("");
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const trimmed = name.trim();

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!trimmed || submitting) return;
    setSubmitting(true);
    setError(null);
    setTimeout(() => {
      onSubmit(trimmed).catch((err) => {
        // Keep the prompt usable when the name could not be stored.
        console.error("Failed to save user name:", err);
        setError("Could not save your name. Please try again.");
        setSubmitting(false);
      });
    }, WELCOME_FADE_MS);
  };

  return (
    <motion.div
      className="welcome-backdrop welcome-screen"
      data-testid="welcome-screen"
      initial={{ opacity: 0 }}
      animate={{ opacity: submitting ? 0 : 1 }}
      transition={{ duration: WELCOME_FADE_MS / 1000 }}
    >
      <form className="welcome-screen__form" onSubmit={submit}>
        <Wordmark size="xl" />
        <h1>Welcome</h1>
        <p>What should we call you?</p>
        <input
          autoFocus
          className="welcome-screen__input"
          placeholder="Enter your name"
          value={name}
          disabled={submitting}
          onChange={(e) => setName(e.target.value)}
        />
        {error && <p className="notice notice--error">{error}</p>}
        <button type="submit" className="btn btn--primary" disabled={!trimmed || submitting}>
          {submitting ? (
            <>
              <Spinner /> Getting started...
            </>
          ) : (
            "Get Started"
          )}
        </button>
      </form>
    </motion.div>
  );
}
