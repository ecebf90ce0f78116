#!/usr/bin/env bash
# Home page in Chromium against quorvantis --serve: opening a 500-message conversation from the history
# panel (time to interactive), and one drag on a 200-card board until its writes are stored.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
QUORVANTIS_BIN="$(pwd)/$BUILD_DIR/quorvantis" QUORVANTIS_BUILD_DIR="$(pwd)/$BUILD_DIR" node bench/home-page.mjs
