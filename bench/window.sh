#!/usr/bin/env bash
# The installer window's speed: the first frame after the process start (packed configuration,
# the download-information service answered at once by a loopback server that knows nothing),
# and a full repaint of the 650 x 560 window. Targets: first frame within 0.3 s, repaint < 5 ms.
#   bench/window.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
BUILD=$PWD/build
work=$(mktemp -d /tmp/kv-bench-window-XXXXXX)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

"$BUILD/bin/kv-bench-window" repaint 500

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
"$BUILD/bin/kv-test-server" --port-file "$work/port" >/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && [ -s "$work/port" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
base="http://127.0.0.1:$(cat "$work/port")"
export KV_STATS_BASE_URL="$base" KV_DISCOVERY_URL="$base/softwarelog.txt" KV_ANALYTICS_URL="$base/collect"
export KV_GEO_URL="$base/csv" KV_REGISTRY_DB="$work/registry.db" TMPDIR="$work" HOME="$work" LC_ALL=C.UTF-8

times=()
for _ in $(seq "$runs"); do
  t=$("$BUILD/bin/kv-bench-window" first-frame "$BUILD/bin/ovrix-installer" | awk '{print $4}')
  times+=("$t")
done
printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "first frame over %d runs: median %.1f ms, min %.1f ms, max %.1f ms\n", NR, a[int((NR+1)/2)], a[1], a[NR]}'
