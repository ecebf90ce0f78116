/**
 * Reads a page starts as it is navigated to, while its code is still on its way: the page takes each
 * one once, when it would have started the same read itself. A read not taken soon (the visit went
 * elsewhere, or showed a tab that does not use it) is dropped, and the page reads afresh.
 */
export const EARLY_READ_MAX_AGE_MS = 2000;

interface EarlyRead {
  at: number;
  take: () => Promise<unknown>;
  takeNow: () => { value: unknown } | null;
  drop: () => void;
}

const waiting = new Map<string, EarlyRead>();

export interface StartedRead<T> {
  /** The answer, as the page receives it. */
  take: () => Promise<T>;
  /** The answer itself once it has come (a failed read gives none); null while it is on its way. */
  takeNow?: () => { value: T } | null;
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
  const read: StartedRead<T> = started instanceof Promise ? { take: () => started, takeNow: answerOnceCome(started) } : started;
  waiting.set(key, { at: now, take: read.take, takeNow: read.takeNow ?? (() => null), drop: read.drop ?? (() => {}) });
}

/**
 * The promise's answer once it has come, else null (also when it failed). Its failure is reported
 * where the promise is taken; until then it is not unhandled.
 */
export function answerOnceCome<T>(promise: Promise<T>): () => { value: T } | null {
  let answer: { value: T } | null = null;
  promise.then(
    (value) => (answer = { value }),
    () => {},
  );
  return () => answer;
}

/** Removes the read under `key` when it has waited too long, freeing what it holds; false then. */
function fresh(key: string, entry: EarlyRead): boolean {
  if (performance.now() - entry.at <= EARLY_READ_MAX_AGE_MS) return true;
  waiting.delete(key);
  entry.drop();
  return false;
}

/** The read waiting under `key`, taken (it is not given twice), or null when there is none this recent. */
export function takeEarlyRead<T>(key: string): Promise<T> | null {
  const entry = waiting.get(key);
  if (!entry || !fresh(key, entry)) return null;
  waiting.delete(key);
  return entry.take() as Promise<T>;
}

/**
 * The answer of the read waiting under `key` when it has already come, taken; null (the read stays
 * waiting) while it is on its way or when it failed. A page draws from it in its first render.
 */
export function takeAnsweredEarlyRead<T>(key: string): { value: T } | null {
  const entry = waiting.get(key);
  if (!entry || !fresh(key, entry)) return null;
  const answer = entry.takeNow() as { value: T } | null;
  if (answer) waiting.delete(key);
  return answer;
}

/** Tests: forgets every waiting read. */
export function resetEarlyReadsForTests(): void {
  for (const entry of waiting.values()) entry.drop();
  waiting.clear();
}
