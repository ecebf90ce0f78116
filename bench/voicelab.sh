#!/usr/bin/env bash
# VoiceLab: mixAndEncodeMp3 of a 60 s mix with music (the MP3 made by the program's encode_mp3) in
# Chromium against quorvantis --serve and in the program's own window, each against Debian's lame on
# the same PCM at the same settings (192 kbit/s CBR, plain stereo, -q 3, --nores, no tag, no
# ReplayGain); and an editor of 100 lines against quorvantis --serve (time to interactive with 100 line
# files decoded, frame time while playing and while scrubbing the timeline). VOICELAB_ONLY=mix or
# VOICELAB_ONLY=editor runs only that part.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
QUORVANTIS_BIN="$(pwd)/$BUILD_DIR/quorvantis" QUORVANTIS_BUILD_DIR="$(pwd)/$BUILD_DIR" node bench/voicelab.mjs
