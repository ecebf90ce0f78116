#!/usr/bin/env bash
# My Channels with five connected channels on "1 year" in Chromium against quorvantis --serve with the
# Google fake: time to cards and chart (network and cache) and frame times of the chart's metric tabs.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
QUORVANTIS_BIN="$(pwd)/$BUILD_DIR/quorvantis" QUORVANTIS_BUILD_DIR="$(pwd)/$BUILD_DIR" node bench/my-channels.mjs
