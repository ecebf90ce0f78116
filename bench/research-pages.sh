#!/usr/bin/env bash
# Research page (200 channels in 20 categories) and Channel page (1,000 Shorts) in Chromium against
# quorvantis --serve with the backend and yt-dlp fakes: time to interactive and page memory.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
QUORVANTIS_BIN="$(pwd)/$BUILD_DIR/quorvantis" QUORVANTIS_BUILD_DIR="$(pwd)/$BUILD_DIR" node bench/research-pages.mjs
