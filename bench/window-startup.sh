#!/usr/bin/env bash
# Time from process start to the interface being interactive in the window (the sign-in screen of a
# fresh profile), under Xvfb: the window probe prints its line once the page has rendered and answered
# its first command. Median of 5 runs.
set -uo pipefail
cd "$(dirname "$0")/.."
BIN=${BUILD_DIR:-build}/quorvantis
command -v Xvfb >/dev/null || { echo "window-startup: Xvfb is not installed, skipped"; exit 0; }
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
sleep 1
times=()
for i in 1 2 3 4 5; do
  root=$(mktemp -d)
  mkdir -p "$root/run" && chmod 700 "$root/run"
  start=$(date +%s%N)
  DISPLAY=$display HOME=$root XDG_DATA_HOME=$root/data XDG_STATE_HOME=$root/state XDG_RUNTIME_DIR=$root/run \
    QUORVANTIS_EXPORTS_DIR=$root/exports QUORVANTIS_AUDIO_OUT=null QUORVANTIS_SECRET_BACKEND=file \
    QUORVANTIS_WINDOW_PROBE=1 "$BIN" >"$root/out" 2>/dev/null &
  app=$!
  line=""
  for _ in $(seq 1 6000); do
    line=$(grep -m1 '^window-probe:' "$root/out" 2>/dev/null) && break
    sleep 0.01
  done
  end=$(date +%s%N)
  kill "$app" 2>/dev/null; wait "$app" 2>/dev/null
  rm -rf "$root"
  [ -n "$line" ] && times+=($(( (end - start) / 1000000 )))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "window start to interactive (ms), runs: ${times[*]}; median: ${sorted[$(( ${#sorted[@]} / 2 ))]}"
