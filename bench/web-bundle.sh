#!/usr/bin/env bash
# Script sizes of the web interface (initial bundle, each lazily loaded page module).
set -euo pipefail
cd "$(dirname "$0")/.."
node bench/web-bundle.mjs
