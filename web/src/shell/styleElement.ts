/**
 * Adds a style element that the page policy admits: the shell allows inline styles only with the
 * nonce it wrote into the page's own style element, which scripts can read back from `.nonce`.
 */
export function addStyleElement(id: string, css: string): () => void {
  document.getElementById(id)?.remove();
  const style = document.createElement("style");
  style.id = id;
  const nonce = document.querySelector<HTMLStyleElement>("style[nonce]")?.nonce;
  if (nonce) style.nonce = nonce;
  style.textContent = css;
  document.head.append(style);
  return () => style.remove();
}
