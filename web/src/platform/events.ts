import { invoke } from "./invoke";
import { getTransport, setEventDispatcher } from "./transport";

export interface NativeEvent<T> {
  event: string;
  payload: T;
}

export type EventHandler<T> = (event: NativeEvent<T>) => void;
export type UnlistenFn = () => void;

const handlers = new Map<string, Map<number, EventHandler<unknown>>>();
let nextHandlerId = 1;

function dispatch(name: string, payload: unknown): void {
  const forName = handlers.get(name);
  if (!forName) return;
  for (const handler of [...forName.values()]) {
    try {
      handler({ event: name, payload });
    } catch (err) {
      console.error(`[events] handler for ${name} failed:`, err);
    }
  }
}

setEventDispatcher(dispatch);

/**
 * Listens to a native event. The registration is announced to the shell (which checks it
 * against the window's permissions); delivery to the handler happens here in the page.
 */
export async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const id = nextHandlerId++;
  await invoke("plugin:event|listen", { event, handler: id });
  let forName = handlers.get(event);
  if (!forName) {
    forName = new Map();
    handlers.set(event, forName);
  }
  forName.set(id, handler as EventHandler<unknown>);
  getTransport().subscribe(event);

  let active = true;
  return () => {
    if (!active) return;
    active = false;
    forName.delete(id);
    invoke("plugin:event|unlisten", { event, handler: id }).catch((err) =>
      console.error(`[events] unlisten ${event} failed: ${String(err)}`),
    );
  };
}

/** Test hook: deliver an event as if the shell had sent it. */
export function emitLocalForTests(name: string, payload: unknown): void {
  dispatch(name, payload);
}
