/**
 * Reads the packed answer of `read_line_audio_files` as it arrives: first each file's length (4 bytes,
 * little-endian; 0xFFFFFFFF for a file it leaves out), then the files' bytes one after another. Each
 * file goes into a buffer of its own and is handed to `done` once complete; undefined for a file left
 * out. Files the answer ends before are not handed on.
 */
export async function unpackFiles(answer: ReadableStream<Uint8Array>, count: number, done: (index: number, file: ArrayBuffer | undefined) => void) {
  const head = new Uint8Array(4 * count);
  let headFilled = 0;
  let index = -1;
  // The next file to fill; the files before it that are left out or empty are handed on at once.
  const nextFile = (): Uint8Array<ArrayBuffer> | null => {
    const lengths = new DataView(head.buffer);
    while (++index < count) {
      const length = lengths.getUint32(4 * index, true);
      if (length === 0xffffffff) done(index, undefined);
      else if (length === 0) done(index, new ArrayBuffer(0));
      else return new Uint8Array(length);
    }
    return null;
  };
  let file: Uint8Array<ArrayBuffer> | null = null;
  let filled = 0;
  const reader = answer.getReader();
  for (;;) {
    const { done: end, value } = await reader.read();
    if (end) return;
    let at = 0;
    if (headFilled < head.length) {
      at = Math.min(head.length - headFilled, value.length);
      head.set(value.subarray(0, at), headFilled);
      headFilled += at;
      if (headFilled === head.length) file = nextFile();
    }
    while (file && at < value.length) {
      const take = Math.min(file.length - filled, value.length - at);
      file.set(value.subarray(at, at + take), filled);
      filled += take;
      at += take;
      if (filled === file.length) {
        done(index, file.buffer);
        file = nextFile();
        filled = 0;
      }
    }
  }
}
