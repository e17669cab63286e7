#!/usr/bin/env bash
# Drives orvane.exe under Wine on the session's X display as a person
# would: xdotool moves the mouse, clicks and types; win32_probe.exe reads
# back what the window shows (texts, radio states, message boxes).
#
#   orvane_wine.sh BUILD_DIR [SCREENSHOT.png]
#
# ORVANE_WINDOWS_PLOTS_SHOT=FILE.png saves a picture of the results panel
# and its plot after the Learn as well.
#
# Needs a running wine session (wine_session.sh). Exit status 0 when every
# check held.
set -u
build=$(realpath "$1")
shot=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/wine_session.sh"

work=$(mktemp -d)
app_pid=""
failures=0
log() { echo "orvane_wine: $*" >&2; }
check() {
  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    log "ok: $1"
  else
    log "FAILED: $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}
probe() { w 20 "$build/win32_probe.exe" "$@" 2>/dev/null | tr -d '\r'; }
x() { timeout 20 "$@"; }
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Starts orvane.exe in the work folder with its arguments and waits for its
# window; sets ox, oy to the client area's screen position.
start_orvane() {
  (cd "$work" && w 180 "$build/orvane.exe" "$@" >/dev/null 2>&1; echo $? >"$work/status") &
  app_pid=$!
  rm -f "$work/status"
  local n=0
  until probe window; do
    n=$((n + 1))
    [ $n -gt 60 ] && { log "the window did not appear"; return 1; }
    sleep 0.5
  done
  # The client area's place once the window has settled (two equal
  # readings; the first ones can come before the window is placed).
  local previous="" now=""
  n=0
  while [ $n -lt 20 ]; do
    sleep 0.5
    now=$(probe origin)
    [ -n "$now" ] && [ "$now" = "$previous" ] && [ "$now" != "0 0" ] && break
    previous=$now
    n=$((n + 1))
  done
  read -r ox oy <<<"$now"
  log "client area at $ox,$oy"
  sleep 0.5
}
# Clicks at a point of the form (client coordinates).
click_at() {
  x xdotool mousemove $((ox + $1)) $((oy + $2)) click 1
  sleep 0.3
}
type_text() {
  x xdotool type --delay 50 "$1"
  sleep 0.3
}
key() {
  x xdotool key "$@"
  sleep 0.5
}
# Waits for the program to end; prints its exit status.
wait_end() {
  local n=0
  while [ ! -s "$work/status" ] && [ $n -lt 60 ]; do
    sleep 0.5
    n=$((n + 1))
  done
  wait "$app_pid" 2>/dev/null
  app_pid=""
  cat "$work/status" 2>/dev/null || echo "still running"
}
# Waits until the command has ended (the Learn button is enabled again).
wait_run() {
  local n=0
  sleep 1
  while [ "$(probe enabled 102)" != 1 ] && [ $n -lt 240 ]; do
    sleep 0.5
    n=$((n + 1))
  done
}

cp "$root/examples/classification.txt" "$work/two clouds.txt"
# An attribute that is not a number: the reader stops with a box.
printf '@examples\n1 0.5 0.25\n-1 x 0.5\n' >"$work/damaged.txt"

# --- A Learn with settings typed into the window, then File > Exit.
# The input file is named on the command line (relative, with a space).
start_orvane "two clouds.txt" || exit 1
check "input file field" "$(winpath "$work/two clouds.txt")" "$(probe text 901)"
check "Regression selected at start" 1 "$(probe checked 402)"
click_at 30 70        # Pattern
click_at 135 140      # C
type_text 1
click_at 30 290       # radial
click_at 230 290      # gamma
type_text 0.5
check "Pattern selected" 1 "$(probe checked 401)"
check "Regression no longer selected" 0 "$(probe checked 402)"
check "radial selected" 1 "$(probe checked 433)"
check "dot no longer selected" 0 "$(probe checked 431)"
check "C typed" 1 "$(probe text 501)"
check "gamma typed" 0.5 "$(probe text 4331)"
click_at 75 380       # Learn
wait_run
# The end of the run is in the status line and the results, not a box.
check "no box after Learn" 0 "$(probe nobox; echo $?)"
check "status line" "Learn finished" "$(probe text 811 | cut -c1-14)"
check "kernel file" "type radial|gamma 0.5" "$(tr -d '\r' <"$work/kernel.txt" | paste -sd'|')"
check "model written next to the input" yes "$([ -s "$work/two clouds-svm.txt" ] && echo yes)"
accuracy=$(tr -d '\r' <"$work/output.txt" | grep 'Accuracy  : ' | tail -n1)
check "the test's accuracy in the results" yes "$(probe text 812 | grep -qF "$accuracy" && echo yes)"
check "a test report in the results" yes "$(probe text 812 | grep -q 'Test 1: ' && echo yes)"
check "Learn enabled again" 1 "$(probe enabled 102)"
sleep 1
[ -n "$shot" ] && x import -window root -crop "$((ox + 1000))x$((oy + 620))+0+0" +repage "$shot"
[ -n "${ORVANE_WINDOWS_PLOTS_SHOT:-}" ] &&
  x import -window root -crop "$((ox + 1000))x$((oy + 620))+0+0" +repage "$ORVANE_WINDOWS_PLOTS_SHOT"
key alt+h
key Return             # Help... (first item)
check "Help box" "$(printf 'Orvane\tHelp not yet implemented!')" "$(probe box 20)"
key Return
click_at 20 -10        # File menu
key Down Down Return   # Open, separator skipped, Exit
check "File > Exit status" 0 "$(wait_end)"

# --- A damaged file chosen through the open dialog.
start_orvane || exit 1
click_at 135 140
type_text 7
key ctrl+o
check "open dialog" "Open" "$(probe box 20 | cut -f1)"
# Typed without its extension: the dialog adds ".txt".
type_text "$(winpath "$work/damaged")"
key Return
sleep 1
check "chosen through the dialog" "$(winpath "$work/damaged.txt")" "$(probe text 901)"
key alt+l              # Learn by its mnemonic
box=$(probe box 60)
check "error box title" "Error while reading input" "$(echo "$box" | cut -f1)"
log "error box text: $(echo "$box" | cut -f2)"
check "error box names the problem" yes "$(echo "$box" | cut -f2 | grep -q . && echo yes)"
key Return
if grep -q 'std::exit' "$root/app/window.cpp"; then
  # The driver still ends the process after a fatal error's box.
  check "fatal error status" 255 "$(wait_end)"
else
  check "window still there" 0 "$(probe window; echo $?)"
  check "settings kept" 7 "$(probe text 501)"
  click_at 20 -10
  key Down Down Return
  check "File > Exit status" 0 "$(wait_end)"
fi

[ $failures -eq 0 ] || { log "$failures checks failed"; log "output.txt:"; cat "$work/output.txt" >&2; exit 1; }
log "all checks held"
