#!/usr/bin/env bash
# Download benchmark: ovrix-fetch against aria2c (-x10 -s10 -k1M) and curl on the same loopback
# nginx, HTTP and HTTPS (verification on, test CA), in paired runs A B C A B C ...; reports each
# tool's median wall time, CPU time (user+sys) and peak resident memory, and the ratios of
# ovrix-fetch to aria2c. Also checkMD5's figures on the same file.
#   bench/download.sh [SIZE_MIB] [RUNS]      (defaults: 1024 MiB, 5 runs)
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$REPO/build}
SIZE_MIB=${1:-1024}
RUNS=${2:-5}
source "$REPO/bench/lib.sh"

[ -x "$BUILD/bin/ovrix-fetch" ] || { echo "build first (cmake --build build)" >&2; exit 1; }
WORK=$(mktemp -d /tmp/kv-bench-XXXXXX)
trap 'stop_nginx; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/root" "$WORK/out"
head -c $((SIZE_MIB * 1024 * 1024)) /dev/urandom >"$WORK/root/file.bin"
start_nginx "$WORK/root" 0
CA="$BUILD/tests/certs/ca.pem"
export KV_TLS_CA_FILE="$CA"

# measure NAME COMMAND... : one run; appends "name wall cpu maxrss_kib" to $WORK/results
measure() {
  local name=$1; shift
  rm -rf "$WORK/out"/*
  sync
  /usr/bin/time -f "%e %U %S %M" -o "$WORK/time" "$@" >/dev/null 2>&1 || { echo "$name failed" >&2; exit 1; }
  cmp -s "$WORK/root/file.bin" "$WORK/out/file.bin" || { echo "$name: wrong bytes" >&2; exit 1; }
  read -r wall user sys rss <"$WORK/time"
  echo "$name $wall $(echo "$user + $sys" | bc -l) $rss" >>"$WORK/results"
}

: >"$WORK/results"
for scheme in http https; do
  base=$HTTP_URL
  [ "$scheme" = https ] && base=$HTTPS_URL
  for _ in $(seq "$RUNS"); do
    measure "$scheme-ovrix" "$BUILD/bin/ovrix-fetch" "$base/file.bin" "$WORK/out/file.bin"
    measure "$scheme-aria2c" aria2c -q -x10 -s10 -k1M --file-allocation=none --allow-overwrite=true \
      --auto-file-renaming=false --ca-certificate="$CA" -d "$WORK/out" -o file.bin "$base/file.bin"
    measure "$scheme-curl" curl -s --cacert "$CA" -o "$WORK/out/file.bin" "$base/file.bin"
  done
done

# checkMD5 over the same file.
for _ in $(seq "$RUNS"); do
  /usr/bin/time -f "%e %U %S %M" -o "$WORK/time" "$BUILD/bin/kv-md5" "$WORK/root/file.bin" >/dev/null
  read -r wall user sys rss <"$WORK/time"
  echo "checkMD5 $wall $(echo "$user + $sys" | bc -l) $rss" >>"$WORK/results"
done

python3 - "$WORK/results" "$SIZE_MIB" "$RUNS" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
by = {}
for name, wall, cpu, rss in rows:
    by.setdefault(name, []).append((float(wall), float(cpu), int(rss)))
print(f"{sys.argv[2]} MiB over loopback nginx, {sys.argv[3]} paired runs; medians")
print(f"{'run':16} {'wall s':>8} {'cpu s':>8} {'peak MiB':>9}")
for name, v in by.items():
    print(f"{name:16} {statistics.median(x[0] for x in v):8.2f} {statistics.median(x[1] for x in v):8.2f} "
          f"{statistics.median(x[2] for x in v)/1024:9.1f}")
for scheme in ("http", "https"):
    a, b = by[f"{scheme}-ovrix"], by[f"{scheme}-aria2c"]
    wall = statistics.median(x[0] / y[0] for x, y in zip(a, b))
    cpu = statistics.median(x[1] / y[1] for x, y in zip(a, b))
    print(f"{scheme}: ovrix-fetch / aria2c  wall {wall:.2f}x  cpu {cpu:.2f}x  (median of pair ratios)")
PY
