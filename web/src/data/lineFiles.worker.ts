// Reads line files for the page off its thread: the bytes call's answer is taken in here as it
// arrives, while the page may be busy drawing, and each file is moved (not copied) to the page as
// soon as it is complete.
import { postBytes } from "../platform/transport";
import { unpackFiles } from "./packedFiles";
import type { LineFilesReply, LineFilesRequest } from "./lineFilesReader";
import { errorText } from "../platform/errorText";

const reply = (message: LineFilesReply, transfer: Transferable[] = []) => self.postMessage(message, { transfer });

self.onmessage = async ({ data }: MessageEvent<LineFilesRequest>) => {
  const { id, paths, count, headers } = data;
  try {
    const answer = await postBytes("read_line_audio_files", "paths", new Blob([paths as BlobPart]), {}, headers, "stream");
    if (!(answer instanceof ReadableStream)) throw "read_line_audio_files: the application did not answer with bytes";
    await unpackFiles(answer as ReadableStream<Uint8Array>, count, (index, file) => reply({ id, index, file }, file ? [file] : []));
    reply({ id, end: true });
  } catch (err) {
    reply({ id, error: errorText(err) });
  }
};
