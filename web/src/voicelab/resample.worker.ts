// Converts one range of a source for the page (see resampleWorkers.ts). Every buffer comes in moved
// and goes back moved, so the page hands the same memory out again.
import { convertRequest, requestBuffers, type ResampleRequest } from "./resample";

self.onmessage = ({ data }: MessageEvent<ResampleRequest>) => {
  const reply = convertRequest(data);
  self.postMessage(reply, { transfer: requestBuffers(reply) });
};
