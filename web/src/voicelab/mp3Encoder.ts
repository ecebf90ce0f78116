// lamejs 1.2.1's CommonJS entry refers to three of its own modules as globals (a known packaging
// fault): they are put on the global object before the first encoder is made.
import lamejs from "lamejs";
import BitStream from "lamejs/src/js/BitStream.js";
import Lame from "lamejs/src/js/Lame.js";
import MPEGMode from "lamejs/src/js/MPEGMode.js";

interface Mp3EncoderInstance {
  encodeBuffer(left: Int16Array, right: Int16Array): Int8Array;
  flush(): Int8Array;
}

const globals = globalThis as Record<string, unknown>;
globals.MPEGMode ??= MPEGMode;
globals.Lame ??= Lame;
globals.BitStream ??= BitStream;

/** MPEG-1 Layer III, constant bit rate, plain stereo mode, no VBR header and no ID3 tag. */
export function createMp3Encoder(channels: number, sampleRate: number, kbps: number): Mp3EncoderInstance {
  const { Mp3Encoder } = lamejs as unknown as {
    Mp3Encoder: new (channels: number, sampleRate: number, kbps: number) => Mp3EncoderInstance;
  };
  return new Mp3Encoder(channels, sampleRate, kbps);
}
