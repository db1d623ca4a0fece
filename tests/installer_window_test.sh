#!/usr/bin/env bash
# The built installer in a real X window (Xvfb), driven by real input events: a second start,
# the setup view in three languages, a failed run with Try again, then a successful run, Start
# and the waiting window; checks the product on disk, the installer's log and the analytics hits.
#   tests/installer_window_test.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
source scripts/lib/installer-session.sh
work=$(mktemp -d /tmp/kv-window-test-XXXXXX)
trap 'session_cleanup; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- installer log:"; cat "$(session_installer_log)" 2>/dev/null | tail -40; exit 1; }
shots="$BUILD/tests/window-shots"
mkdir -p "$shots"

session_start "$work" headless later
session_with_framework 4.8.04084

# The setup view in English, Japanese and Arabic; a second start only activates the first window.
for locale in ja_JP.UTF-8 ar_SA.UTF-8 C.UTF-8; do
  session_launch "$locale" || fail "no window in $locale"
  sleep 0.5
  session_click_control "--size 650,360" install_setting
  session_shot "setup-$locale"
  cp "$work/shots/setup-$locale.png" "$shots/"
  if [ "$locale" != C.UTF-8 ]; then kill "$SESSION_INSTALLER_PID"; wait "$SESSION_INSTALLER_PID" || true; fi
done
first=$SESSION_INSTALLER_PID
xdotool windowunmap --sync "$SESSION_WINDOW"  # out of sight: the second start must bring it back
start=$(date +%s%N)
"$BUILD/bin/ovrix-installer" || fail "a second start exited with $?"
echo "second start took $(( ($(date +%s%N) - start) / 1000000 )) ms"
[ "$(xdotool search --class KESTROVANE_UI_Frame | wc -l)" -eq 1 ] || fail "a second window appeared"
sleep 0.3
xdotool search --onlyvisible --class KESTROVANE_UI_Frame >/dev/null || fail "the first window was not brought back"
kill -0 "$first" || fail "the first installer ended"
session_click_control "--size 650,560 --select set_layout=1" install_setting  # collapse again

# First run: the product installer is not there yet.
target="$work/Programs"
session_install_into "$target" settings
box=$(session_wait_for_window MESSAGEBOX_UI_Frame 90) || fail "no message box after the failed download"
sleep 0.3
session_shot failure-message
session_click_control "" btn_yes MessageBox.xml "$box"
sleep 0.5
session_shot failure-view
grep -q ' Install Totally Take' "$(session_installer_log)" && fail "the failed run installed"

# Try again: now the server has the installer.
session_serve_product
session_click_try_again
session_wait_for_log " Install Totally Take" 120 || fail "the second run did not finish"
sleep 0.5
session_shot finished
session_click_start
sleep 0.5
session_shot waiting
xdotool search --onlyvisible --class CALIENTWND_UI_Frame >/dev/null || fail "no waiting window"
rc=0
session_wait_exit 30 || rc=$?
[ $rc -eq 0 ] || fail "the installer ended with $rc"
cp "$work"/shots/*.png "$shots/"

product="$target/Ovrix File Repair"
[ -x "$product/DizOruveVodaz.exe" ] || fail "the product is not installed in $product"
[ -s "$product/product-started.txt" ] || fail "the product was not started"
log=$(session_installer_log)
grep -q " \[Start Install CmdLine\]: \"" "$log" || fail "no installer command line in the log"
grep -q " Cmd Finished, nWaitSeconds: " "$log" || fail "the installer's end is not in the log"

session_cleanup  # the server writes the requests it received
hits=$(grep '^POST /collect ' "$work/requests.txt" || true)
for event in "ea=1.Launch" "ea=2.DownStart" "ea=8.DownFail&el=First" "ea=8-1.ClickTryAgain&el=First" \
  "ea=7.ProgramLaunch" "ea=9.StartWindow&el=3" "ec=CrashRate&ea=Close"; do
  grep -q "$event" <<<"$hits" || fail "no hit with $event"
done
echo "PASS: $(grep -c . <<<"$hits") hits; screenshots in $shots"
