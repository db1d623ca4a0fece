# Shared by the demo and the real-window test: a loopback distribution server with the signed
# demo product installer and the services, an X display (Xvfb when there is none), the installer
# started against them, and real input events through xdotool.
#   source scripts/lib/installer-session.sh; session_start WORK [--later]; ...
# Needs: BUILD (the build folder).

session_cleanup() {
  [ -n "${SESSION_INSTALLER_PID:-}" ] && kill "$SESSION_INSTALLER_PID" 2>/dev/null
  if [ -n "${SESSION_SERVER_PID:-}" ]; then
    kill "$SESSION_SERVER_PID" 2>/dev/null
    wait "$SESSION_SERVER_PID" 2>/dev/null
  fi
  [ -n "${SESSION_XVFB_PID:-}" ] && kill "$SESSION_XVFB_PID" 2>/dev/null
  SESSION_INSTALLER_PID="" SESSION_SERVER_PID="" SESSION_XVFB_PID=""
  true
}

# session_start WORK [headless] [later]: headless starts Xvfb; later serves the product installer
# only after session_serve_product.
session_start() {
  SESSION_WORK=$1
  local headless=${2:-headless} when=${3:-now}
  mkdir -p "$SESSION_WORK/tmp" "$SESSION_WORK/home" "$SESSION_WORK/shots"
  local signing="$BUILD/tests/signing"
  local setup="$signing/ovrix-demo-setup.exe"
  if [ "$headless" = headless ]; then
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$SESSION_WORK/display" 2>/dev/null &
    SESSION_XVFB_PID=$!
    for _ in $(seq 100); do [ -s "$SESSION_WORK/display" ] && break; sleep 0.05; done
    export DISPLAY=":$(cat "$SESSION_WORK/display")"
  fi
  local md5
  md5=$(md5sum "$setup" | cut -d' ' -f1)
  cat >"$SESSION_WORK/service.xml" <<XML
<Downloader><Software_id>0</Software_id><Downloader_type>3</Downloader_type><Software_name>Ovrix File Repair</Software_name><Software_version>1.0.0.0</Software_version><Process_name>DizOruveVodaz.exe</Process_name><Download_url>{base}/downloads/ovrixfilerepair_ovrix.exe</Download_url><Extra_download_url>{base}/downloads/ovrixfilerepair_ovrix.exe</Extra_download_url><Md5>$md5</Md5></Downloader>
XML
  printf 'GIF89a\001' >"$SESSION_WORK/gif"
  printf '{"ok":true}' >"$SESSION_WORK/ok.json"
  local product="--file"
  [ "$when" = later ] && product="--later"
  "$BUILD/bin/kv-test-server" --port-file "$SESSION_WORK/port" --requests "$SESSION_WORK/requests.txt" \
    --canned "/QueryDownloader=$SESSION_WORK/service.xml" --canned "/collect=$SESSION_WORK/gif" \
    --canned "/api/exception/send=$SESSION_WORK/ok.json" \
    "$product" "/downloads/ovrixfilerepair_ovrix.exe=$setup" >/dev/null &
  SESSION_SERVER_PID=$!
  for _ in $(seq 100); do [ -s "$SESSION_WORK/port" ] && break; sleep 0.05; done
  local base="http://127.0.0.1:$(cat "$SESSION_WORK/port")"
  export KV_STATS_BASE_URL="$base" KV_DISCOVERY_URL="$base/downloads/service/softwarelog.txt"
  export KV_ANALYTICS_URL="$base/collect" KV_GEO_URL="$base/csv" KV_EXCEPTION_URL="$base/api/exception/send"
  export KV_GA_TID="UA-DEMO-1" KV_TRUST_CA_FILE="$signing/ca.pem" KV_REGISTRY_DB="$SESSION_WORK/registry.db"
  export TMPDIR="$SESSION_WORK/tmp" HOME="$SESSION_WORK/home" XDG_DATA_HOME="$SESSION_WORK/home/.local/share"
  export LC_ALL=C.UTF-8
}

session_serve_product() { kill -USR1 "$SESSION_SERVER_PID"; }

session_launch() {  # session_launch [LOCALE]
  env LC_ALL="${1:-$LC_ALL}" "$BUILD/bin/ovrix-installer" >"$SESSION_WORK/installer.out" 2>&1 &
  SESSION_INSTALLER_PID=$!
  SESSION_WINDOW=$(timeout 20 xdotool search --sync --class KESTROVANE_UI_Frame | head -1)
  [ -n "$SESSION_WINDOW" ]
}

# The failure row, which the window hides at start-up.
SESSION_HIDDEN_AT_START="--hide text_fail_retry --hide text_fail_advice --hide img_warning"

# The centre of a control in a layout state: session_center "--size 650,360" install_btn.
session_center() {
  local layout=${3:-InstallMainWnd.xml} hide=""
  [ "$layout" = InstallMainWnd.xml ] && hide=$SESSION_HIDDEN_AT_START
  # shellcheck disable=SC2086
  "$BUILD/bin/kv-render-layout" $1 $hide --center "$2" "$layout" "$SESSION_WORK/.layout.png"
}

# session_click WINDOW X Y: a real click at window coordinates.
session_click() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + $2)) $((Y + $3)) click 1
  sleep 0.3
}

session_click_control() {  # session_click_control "LAYOUT-STATE" NAME [LAYOUT] [WINDOW]
  local at
  at=$(session_center "$1" "$2" "${3:-InstallMainWnd.xml}")
  # shellcheck disable=SC2086
  session_click "${4:-$SESSION_WINDOW}" $at
}

session_shot() { "$BUILD/bin/kv-x11-shot" "$SESSION_WORK/shots/$1.png"; }

session_wait_for_log() {  # session_wait_for_log TEXT SECONDS
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    if grep -rqs --include='*.log' -F "$1" "$SESSION_WORK/tmp"; then return 0; fi
    sleep 0.2
  done
  return 1
}

session_wait_for_window() {  # session_wait_for_window CLASS SECONDS -> prints the window id
  timeout "$2" xdotool search --sync --onlyvisible --class "$1" | head -1
}

session_installer_log() { find "$SESSION_WORK/tmp" -name '*.log' -path '*ovrix*' | head -1; }

# A machine with the .NET Framework the demo product asks for (else Start skips the waiting window).
session_with_framework() {
  "$BUILD/bin/kv-registry" set HKLM 'SOFTWARE\Microsoft\NET Framework Setup\NDP\v4\Client' Version "$1"
}

# The setup view's steps a user takes: open the settings, type the folder, close them, Install.
session_install_into() {
  session_click_control "--size 650,360" install_setting
  session_click_control "--size 650,560 --select set_layout=1" install_file_path_edit
  xdotool key ctrl+a
  xdotool type --delay 5 "$1"
  sleep 0.2
  session_shot "${2:-settings}"
  session_click_control "--size 650,560 --select set_layout=1" install_setting
  session_click_control "--size 650,360" install_btn
}

# Start on the finish view (success) or Try again on its failure form.
session_click_start() { session_click_control "--size 650,360 --select page_layout=1" start_app; }
session_click_try_again() {
  local at
  at=$("$BUILD/bin/kv-render-layout" --size 650,360 --select page_layout=1 --show text_fail_advice \
    --show img_warning --center start_app InstallMainWnd.xml "$SESSION_WORK/.layout.png")
  # shellcheck disable=SC2086
  session_click "$SESSION_WINDOW" $at
}

session_wait_exit() {  # session_wait_exit SECONDS -> the installer's exit code
  local deadline=$((SECONDS + $1))
  while kill -0 "$SESSION_INSTALLER_PID" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  if kill -0 "$SESSION_INSTALLER_PID" 2>/dev/null; then return 124; fi
  local rc=0
  wait "$SESSION_INSTALLER_PID" || rc=$?
  SESSION_INSTALLER_PID=""
  return $rc
}

session_click_licence_link() {  # session_click_licence_link "LAYOUT-STATE"
  local at
  # shellcheck disable=SC2086
  at=$("$BUILD/bin/kv-render-layout" $1 $SESSION_HIDDEN_AT_START --link license_link InstallMainWnd.xml \
    "$SESSION_WORK/.layout.png")
  # shellcheck disable=SC2086
  session_click "$SESSION_WINDOW" $at
}
