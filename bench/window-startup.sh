#!/usr/bin/env bash
# Time from process start to the interface being interactive in the window (the sign-in screen of a
# fresh profile shows the quota figure its first command answered), under a private Xvfb, beside a
# bare WebKitGTK window's first paint of the same page: bench_window's "interactive" part, whose
# "table:" line is the row of the speed table. Median of 5 starts each.
set -uo pipefail
cd "$(dirname "$0")/.."
BENCH=${BUILD_DIR:-build}/bench/bench_window
command -v Xvfb >/dev/null || { echo "window-startup: Xvfb is not installed, skipped"; exit 0; }
[ -x "$BENCH" ] || { echo "window-startup: $BENCH is not built (Google Benchmark missing?), skipped"; exit 0; }
"$BENCH" interactive
