import { encodeMp3 as encodeMp3Command } from "../data/commands";

/**
 * Interleaved 16-bit stereo samples at 44.1 kHz (left, right, left, ...) as an MP3 file: MPEG-1 Layer
 * III, 192 kbit/s constant, plain stereo, no VBR header and no ID3 tag. The native side encodes it
 * (LAME, several frames at a time on its own threads); the samples cross as little-endian bytes, raw
 * both ways (no base64).
 */
export function encodeStereoMp3(interleaved: Int16Array): Promise<Uint8Array> {
  return encodeMp3Command(new Uint8Array(interleaved.buffer, interleaved.byteOffset, interleaved.byteLength));
}
