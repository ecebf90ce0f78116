/**
 * Reads a page starts as it is navigated to, while its code is still on its way: the page takes each
 * one once, when it would have started the same read itself. A read not taken soon (the visit went
 * elsewhere, or showed a tab that does not use it) is dropped, and the page reads afresh.
 */
export const EARLY_READ_MAX_AGE_MS = 2000;

interface EarlyRead {
  at: number;
  take: () => Promise<unknown>;
  drop: () => void;
}

const waiting = new Map<string, EarlyRead>();

export interface StartedRead<T> {
  /** The answer, as the page receives it. */
  take: () => Promise<T>;
  /** Frees what the read holds when it is never taken. */
  drop?: () => void;
}

/** Starts the read under `key` unless a recent one is already waiting there. */
export function startEarlyRead<T>(key: string, start: () => Promise<T> | StartedRead<T>): void {
  const now = performance.now();
  const current = waiting.get(key);
  if (current && now - current.at <= EARLY_READ_MAX_AGE_MS) return;
  current?.drop();
  const started = start();
  const read: StartedRead<T> = started instanceof Promise ? { take: () => started } : started;
  // a read that fails is reported where it is taken; until then its failure is not unhandled
  if (started instanceof Promise) started.catch(() => {});
  waiting.set(key, { at: now, take: read.take, drop: read.drop ?? (() => {}) });
}

/** The read waiting under `key`, taken (it is not given twice), or null when there is none this recent. */
export function takeEarlyRead<T>(key: string): Promise<T> | null {
  const entry = waiting.get(key);
  if (!entry) return null;
  waiting.delete(key);
  if (performance.now() - entry.at > EARLY_READ_MAX_AGE_MS) {
    entry.drop();
    return null;
  }
  return entry.take() as Promise<T>;
}

/** Tests: forgets every waiting read. */
export function resetEarlyReadsForTests(): void {
  for (const entry of waiting.values()) entry.drop();
  waiting.clear();
}
