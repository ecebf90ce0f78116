#!/usr/bin/env bash
# Niches page in Chromium against quorvantis --serve with the account fake: 300 niches whose 900
# reference channels are saved locally (time to interactive), and filter changes to the next frame.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
QUORVANTIS_BIN="$(pwd)/$BUILD_DIR/quorvantis" QUORVANTIS_BUILD_DIR="$(pwd)/$BUILD_DIR" node bench/niches-page.mjs
