#!/usr/bin/env bash
# The web data layer end to end in serve mode: one scrape batch saved, a 10,000-script library loaded.
set -euo pipefail
cd "$(dirname "$0")/.."
export QUORVANTIS_BIN="${QUORVANTIS_BIN:-$PWD/${BUILD_DIR:-build}/quorvantis}"
export QUORVANTIS_BUILD_DIR="${QUORVANTIS_BUILD_DIR:-$PWD/${BUILD_DIR:-build}}"
node bench/data-layer.mjs
