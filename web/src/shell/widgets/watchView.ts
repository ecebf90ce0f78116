// One observer tells every watched element whether it is in view: long lists draw the few items the
// view shows, and the others as they are scrolled to.
const inView = new WeakMap<Element, (shown: boolean) => void>();
let observer: IntersectionObserver | null = null;

/** Whether the browser can tell what is in view; where it cannot, everything counts as shown. */
export const canWatchView = () => typeof IntersectionObserver !== "undefined";

/** Calls `onChange` as `el` comes into view and leaves it; returns the stop. */
export function watchView(el: Element, onChange: (shown: boolean) => void): () => void {
  observer ??= new IntersectionObserver((entries) => {
    for (const entry of entries) inView.get(entry.target)?.(entry.isIntersecting);
  });
  inView.set(el, onChange);
  observer.observe(el);
  return () => {
    inView.delete(el);
    observer?.unobserve(el);
  };
}
