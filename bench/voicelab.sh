#!/usr/bin/env bash
# VoiceLab in Chromium: mixAndEncodeMp3 of a 60 s mix with music, and an editor of 100 lines against
# quorvantis --serve (time to interactive with 100 line files decoded, frame time while playing and
# while scrubbing the timeline).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
QUORVANTIS_BIN="$(pwd)/$BUILD_DIR/quorvantis" QUORVANTIS_BUILD_DIR="$(pwd)/$BUILD_DIR" node bench/voicelab.mjs
