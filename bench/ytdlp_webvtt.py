# The floor of the WebVTT caption figure: Debian's yt-dlp parsing the same file with its own WebVTT
# parser (yt_dlp.webvtt.parse_fragment). Prints "ytdlp-webvtt: <MB/s> MB/s" (10^6 bytes), best of runs.
import sys
import time

from yt_dlp import webvtt

path = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
with open(path, "rb") as f:
    body = f.read()
best = None
for _ in range(runs):
    t0 = time.perf_counter()
    blocks = sum(1 for _ in webvtt.parse_fragment(body))
    elapsed = time.perf_counter() - t0
    best = elapsed if best is None or elapsed < best else best
print(f"ytdlp-webvtt: {len(body) / best / 1e6:.2f} MB/s ({blocks} blocks)", flush=True)
