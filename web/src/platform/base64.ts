/**
 * Bytes as standard base64 and back: how binary data rides in a command's JSON arguments and answer.
 * The engines' own Uint8Array.prototype.toBase64 / Uint8Array.fromBase64 where they exist (Chromium,
 * WebKitGTK 2.50), else btoa/atob over binary strings.
 */
const ownToBase64 = (Uint8Array.prototype as { toBase64?: (this: Uint8Array) => string }).toBase64;
const ownFromBase64 = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array }).fromBase64;

export function bytesToBase64(bytes: Uint8Array): string {
  if (typeof ownToBase64 === "function") return ownToBase64.call(bytes);
  const parts: string[] = [];
  // fromCharCode takes its arguments on the stack: a bounded slice at a time.
  for (let i = 0; i < bytes.length; i += 0x8000) parts.push(String.fromCharCode(...bytes.subarray(i, i + 0x8000)));
  return btoa(parts.join(""));
}

export function base64ToBytes(text: string): Uint8Array {
  if (typeof ownFromBase64 === "function") return ownFromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
