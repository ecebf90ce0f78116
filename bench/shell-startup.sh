#!/usr/bin/env bash
# Start-up of the shell: process start to an interactive sign-in screen (serve mode, Chromium).
set -euo pipefail
cd "$(dirname "$0")/.."
export QUORVANTIS_BIN="${QUORVANTIS_BIN:-$PWD/${BUILD_DIR:-build}/quorvantis}"
export QUORVANTIS_BUILD_DIR="${QUORVANTIS_BUILD_DIR:-$PWD/${BUILD_DIR:-build}}"
node bench/shell-startup.mjs
