#!/usr/bin/env bash
# Kills ovrix-fetch with SIGKILL at random moments while it downloads from a throttled loopback
# nginx, starts it again each time (it resumes from OUTPUT.xml), and compares the final file's MD5
# with the source. Repeats the whole exercise ROUNDS times.
#   bench/kill-resume.sh [ROUNDS] [KILLS] [SIZE_MIB]     (defaults: 10 rounds, 10 kills, 32 MiB)
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$REPO/build}
ROUNDS=${1:-10}
KILLS=${2:-10}
SIZE_MIB=${3:-32}
source "$REPO/bench/lib.sh"

WORK=$(mktemp -d /tmp/kv-kill-XXXXXX)
trap 'stop_nginx; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/root"
head -c $((SIZE_MIB * 1024 * 1024 + 4321)) /dev/urandom >"$WORK/root/file.bin"
want=$(md5sum <"$WORK/root/file.bin" | cut -d' ' -f1)
# 256k per connection: nginx lets the first second of a request through unthrottled, so a
# larger rate would not slow 1 MiB segments at all.
start_nginx "$WORK/root" 256k

identical=0
for round in $(seq "$ROUNDS"); do
  out="$WORK/out-$round.bin"
  killed=0
  for _ in $(seq "$KILLS"); do
    "$BUILD/bin/ovrix-fetch" "$HTTP_URL/file.bin" "$out" >/dev/null 2>&1 &
    pid=$!
    sleep "0.$((RANDOM % 9 + 1))$((RANDOM % 10))"
    if kill -KILL "$pid" 2>/dev/null; then killed=$((killed + 1)); fi
    wait "$pid" 2>/dev/null || true
  done
  "$BUILD/bin/ovrix-fetch" "$HTTP_URL/file.bin" "$out" >/dev/null
  got=$(md5sum <"$out" | cut -d' ' -f1)
  if [ "$got" = "$want" ]; then identical=$((identical + 1)); verdict=identical; else verdict=DIFFERENT; fi
  echo "round $round: killed $killed times, final file $verdict"
done
echo "$identical of $ROUNDS rounds byte-identical"
[ "$identical" -eq "$ROUNDS" ]
