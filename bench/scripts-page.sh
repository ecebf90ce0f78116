#!/usr/bin/env bash
# Scripts page (Scraped tab with 50 categories and 10,000 scripts) in Chromium against
# quorvantis --serve: time to interactive, one statistics round, search keystroke to repaint.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
QUORVANTIS_BIN="$(pwd)/$BUILD_DIR/quorvantis" QUORVANTIS_BUILD_DIR="$(pwd)/$BUILD_DIR" node bench/scripts-page.mjs
