import { afterEach, describe, expect, it, vi } from "vitest";

const samples: [string, number[], string][] = [
  ["empty", [], ""],
  ["one byte, two pads", [0xff], "/w=="],
  ["two bytes, one pad", [0xfb, 0xef], "++8="],
  ["three bytes", [0, 0x10, 0x83], "ABCD"],
  ["every byte value", Array.from({ length: 256 }, (_, i) => i), Buffer.from(Array.from({ length: 256 }, (_, i) => i)).toString("base64")],
];

describe.each([
  ["the engine's own methods", true],
  ["the btoa/atob fallback", false],
])("base64 through %s", (_name, own) => {
  afterEach(() => vi.resetModules());

  const load = async () => {
    const proto = Uint8Array.prototype as { toBase64?: unknown };
    const ctor = Uint8Array as { fromBase64?: unknown };
    const saved = { toBase64: proto.toBase64, fromBase64: ctor.fromBase64 };
    if (own) {
      proto.toBase64 = function (this: Uint8Array) {
        return Buffer.from(this.buffer, this.byteOffset, this.byteLength).toString("base64");
      };
      ctor.fromBase64 = (text: string) => new Uint8Array(Buffer.from(text, "base64"));
    } else {
      delete proto.toBase64;
      delete ctor.fromBase64;
    }
    try {
      return await import("./base64");
    } finally {
      proto.toBase64 = saved.toBase64;
      ctor.fromBase64 = saved.fromBase64;
      if (saved.toBase64 === undefined) delete proto.toBase64;
      if (saved.fromBase64 === undefined) delete ctor.fromBase64;
    }
  };

  it.each(samples)("%s", async (_case, bytes, text) => {
    const { base64ToBytes, bytesToBase64 } = await load();
    expect(bytesToBase64(Uint8Array.from(bytes))).toBe(text);
    expect(Array.from(base64ToBytes(text))).toEqual(bytes);
  });

  it("a view into a larger buffer gives only its own bytes, and more than one slice of 32 KiB", async () => {
    const { base64ToBytes, bytesToBase64 } = await load();
    const whole = Uint8Array.from({ length: 70_003 }, (_, i) => (i * 7) % 256);
    const view = whole.subarray(1, 70_002);
    expect(bytesToBase64(view)).toBe(Buffer.from(view).toString("base64"));
    expect(Buffer.from(base64ToBytes(bytesToBase64(view))).equals(view)).toBe(true);
  });
});
