import { encodeMp3 as encodeMp3Command } from "../data/commands";
import { base64ToBytes, bytesToBase64 } from "../platform/base64";

/**
 * Interleaved 16-bit stereo samples at 44.1 kHz (left, right, left, ...) as an MP3 file: MPEG-1 Layer
 * III, 192 kbit/s constant, plain stereo, no VBR header and no ID3 tag. The native side encodes it
 * (LAME, several frames at a time on its own threads); the samples cross as little-endian bytes.
 */
export async function encodeStereoMp3(interleaved: Int16Array): Promise<Uint8Array> {
  const bytes = new Uint8Array(interleaved.buffer, interleaved.byteOffset, interleaved.byteLength);
  return base64ToBytes(await encodeMp3Command(bytesToBase64(bytes)));
}
