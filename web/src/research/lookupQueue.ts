import type { ChannelRow, ViewStatsEntry } from "../data";
import type { LookupFailure } from "./lookupNotice";

/** What the page shows of the view history lookups. */
export interface LookupState {
  /** channels whose lookup is queued or running and not settled yet */
  pending: ReadonlySet<string>;
  /** lookups are queued or running */
  syncing: boolean;
  /** channels whose latest lookup failed, with what they show instead */
  failures: Readonly<Record<string, LookupFailure>>;
}

export interface LookupQueueOptions {
  /** looks up the view history of the channel with this handle (no "@"); rejects when it cannot */
  lookup: (handle: string) => Promise<ViewStatsEntry[]>;
  /** an answer, as it arrives */
  answered: (id: string, entries: ViewStatsEntry[]) => void;
  /** what the channel shows after a failed lookup */
  failed: (id: string, err: unknown) => Promise<LookupFailure>;
  /** the pause between the end of one lookup and the start of the next */
  pauseMs: number;
  sleep?: (ms: number) => Promise<void>;
  now?: () => number;
}

/** The lookups of a refresh: the channels looked up, and those whose lookups all failed. */
export interface RefreshLookups {
  channels: ReadonlySet<string>;
  failed: ReadonlySet<string>;
}

const handleOf = (channel: ChannelRow) => channel.custom_url!.replace("@", "");
const sleepFor = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** A refresh waiting for the lookups of its channels; done once every one has settled. */
class RefreshWait {
  readonly channels = new Set<string>();
  readonly failed = new Set<string>();
  private readonly open = new Set<string>();
  private closed = false;
  private resolve = () => {};
  readonly done = new Promise<void>((resolve) => (this.resolve = resolve));

  add(id: string) {
    this.channels.add(id);
    this.open.add(id);
  }

  settle(id: string, failed: boolean) {
    if (!this.open.delete(id)) return;
    if (failed) this.failed.add(id);
    this.check();
  }

  /** No more channels join: it is done once those it has settle. */
  close() {
    this.closed = true;
    this.check();
  }

  /** The lookups stopped: the channels still open were not refreshed. */
  abandon() {
    for (const id of this.open) this.failed.add(id);
    this.open.clear();
    this.close();
  }

  private check() {
    if (this.closed && this.open.size === 0) this.resolve();
  }
}

/**
 * The view history lookups of a visit: each channel asked for once (a channel listed twice is looked up
 * twice), one lookup at a time, `pauseMs` from the end of one to the start of the next, each answer
 * handed on as it arrives. Channels asked for while a round runs join it. Nothing is looked up before
 * `start` nor after `stop`; a lookup in flight at the stop still hands its answer on.
 */
export class LookupQueue {
  private state: LookupState = { pending: new Set(), syncing: false, failures: {} };
  private readonly listeners = new Set<() => void>();
  private readonly queue: ChannelRow[] = [];
  // channels asked for this visit
  private asked = new Set<string>();
  // channels answered since they were last asked for: a later failed lookup of the same asking tells
  // nothing new
  private readonly answeredSinceAsked = new Set<string>();
  private readonly waits = new Set<RefreshWait>();
  // the refresh whose reload is queuing its channels now
  private collecting: RefreshWait | null = null;
  private running = false;
  private stopped = true;
  private lastEnd = -Infinity;
  private readonly sleep: (ms: number) => Promise<void>;
  private readonly now: () => number;

  constructor(private readonly options: LookupQueueOptions) {
    this.sleep = options.sleep ?? sleepFor;
    this.now = options.now ?? Date.now;
  }

  readonly getState = (): LookupState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  start() {
    this.stopped = false;
    this.run();
  }

  /** Drops the queued lookups and forgets the visit; a refresh waiting for them ends with them not refreshed. */
  stop() {
    this.stopped = true;
    this.queue.length = 0;
    this.asked = new Set();
    for (const wait of this.waits) wait.abandon();
    this.waits.clear();
    this.collecting = null;
    this.setState({ pending: new Set(), syncing: false });
  }

  /** Queues the lookups of the channels not asked for yet this visit (all of a walk's visits of each). */
  enqueue(walk: ChannelRow[]) {
    const fresh = walk.filter((channel) => !this.asked.has(channel.id));
    if (fresh.length === 0) return;
    for (const channel of fresh) {
      this.asked.add(channel.id);
      this.answeredSinceAsked.delete(channel.id);
      this.collecting?.add(channel.id);
    }
    this.queue.push(...fresh);
    this.setState({ pending: new Set([...this.state.pending, ...fresh.map((c) => c.id)]), syncing: true });
    this.run();
  }

  /**
   * Forgets which channels this visit asked for (but those still queued, which are the refresh's too),
   * runs `reload`, which asks for the channels again, and resolves with its result and the refresh's
   * lookups, which resolve once each of them has settled.
   */
  async refresh<T>(reload: () => Promise<T>): Promise<{ reloaded: T; lookups: Promise<RefreshLookups> }> {
    const wait = new RefreshWait();
    for (const channel of this.queue) wait.add(channel.id);
    this.asked = new Set(this.queue.map((c) => c.id));
    this.waits.add(wait);
    this.collecting = wait;
    try {
      const reloaded = await reload();
      const lookups = wait.done.then(() => ({ channels: wait.channels, failed: wait.failed }));
      return { reloaded, lookups };
    } finally {
      if (this.collecting === wait) this.collecting = null;
      wait.close();
      void wait.done.then(() => this.waits.delete(wait));
    }
  }

  private setState(change: Partial<LookupState>) {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  private run() {
    if (this.running || this.stopped || this.queue.length === 0) return;
    this.running = true;
    void this.round();
  }

  private async round() {
    // channels of this round whose lookups since they were last asked for all failed
    const failed = new Map<string, LookupFailure>();
    for (let channel = this.queue.shift(); channel; channel = this.queue.shift()) {
      const id = channel.id;
      const handle = handleOf(channel);
      // the pause keeps lookups apart, across rounds too; none follows the last, so a round ends with its answer
      const pause = this.lastEnd + this.options.pauseMs - this.now();
      if (pause > 0) await this.sleep(pause);
      if (this.stopped) break;
      try {
        const entries = await this.options.lookup(handle);
        this.answeredSinceAsked.add(id);
        failed.delete(id);
        this.options.answered(id, entries);
      } catch (err) {
        console.error(`[ViewStats] Failed to fetch for ${handle}:`, err);
        if (!this.answeredSinceAsked.has(id)) failed.set(id, await this.options.failed(id, err));
      }
      this.lastEnd = this.now();
      if (this.stopped) break;
      this.settle(id, failed.get(id));
    }
    this.running = false;
    if (!this.stopped) this.setState({ syncing: false });
  }

  /** Says a lookup's outcome at once: a service out of reach may take each lookup's whole time-out to fail. */
  private settle(id: string, failure: LookupFailure | undefined) {
    const change: Partial<LookupState> = {};
    if (failure !== this.state.failures[id]) {
      const failures = { ...this.state.failures };
      if (failure) failures[id] = failure;
      else delete failures[id];
      change.failures = failures;
    }
    // settled once no other lookup of it is queued
    if (!this.queue.some((c) => c.id === id)) {
      if (this.state.pending.has(id)) {
        const pending = new Set(this.state.pending);
        pending.delete(id);
        change.pending = pending;
      }
      for (const wait of this.waits) wait.settle(id, !!failure);
    }
    if (change.failures || change.pending) this.setState(change);
  }
}
