#!/usr/bin/env bash
# Drives the orvane window on a private Xvfb display, as a person would.
#
#   xvfb_session.sh ORVANE WORKDIR learn
#       Starts ORVANE in WORKDIR (which holds input.txt), clicks Pattern,
#       types C 10, selects radial with gamma 0.5, clicks Learn, closes the
#       box that follows with Return, then ends the program with File > Exit.
#       Exit status 0 when the program ended by itself with status 0.
#   xvfb_session.sh ORVANE WORKDIR close
#       Starts ORVANE, presses Escape (which must leave the window open),
#       then closes the window with its close box (the window manager's
#       WM_DELETE_WINDOW request). Needs python3 for sending the request.
#   xvfb_session.sh ORVANE WORKDIR screenshot OUT.png
#       Starts ORVANE in WORKDIR and saves a picture of its window.
#
# Every X tool runs under `timeout`, so a stuck window fails the run
# instead of hanging it.
set -u

orvane=$(realpath "$1")
work=$2
mode=$3
shot=${4:-}
here=$(cd "$(dirname "$0")" && pwd)

# Form coordinates of the controls clicked below, moved down by the menu bar.
menu_height=25

tmp=$(mktemp -d)
xvfb_pid=""
app_pid=""

log() { echo "xvfb_session: $*" >&2; }
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  log "$*"
  [ -f "$work/output.txt" ] && { log "output.txt:"; sed 's/^/  /' "$work/output.txt" >&2; }
  exit 1
}
x() { timeout 20 "$@"; }

tools="Xvfb xauth xdotool"
[ "$mode" = close ] && tools="$tools python3"
[ "$mode" = screenshot ] && tools="$tools import"
for tool in $tools; do
  command -v "$tool" >/dev/null || { log "missing $tool"; exit 77; }
done

# A private cookie; Xvfb picks the first free display itself and reports its
# number once it accepts connections.
export XAUTHORITY="$tmp/Xauthority"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
x xauth -q -f "$XAUTHORITY" add :0 . "$cookie" 2>/dev/null || fail "xauth failed"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -auth "$XAUTHORITY" \
  3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$tmp/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
  sleep 0.1
done
number=$(tr -dc 0-9 <"$tmp/display")
[ -n "$number" ] || fail "Xvfb reported no display"
export DISPLAY=":$number"
x xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie" || fail "xauth failed"

# X and font libraries keep some memory for the life of the process.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan.supp:print_suppressions=0"

cd "$work" || fail "no folder $work"
# The learn session starts with the input file named on the command line.
args=()
[ "$mode" = learn ] && args=(input.txt)
timeout 120 "$orvane" "${args[@]}" 2>"$tmp/orvane.err" &
app_pid=$!

main=$(x xdotool search --sync --onlyvisible --name '^Orvane$' | head -n1)
[ -n "$main" ] || fail "the window did not appear"
x xdotool windowfocus --sync "$main" || fail "cannot focus the window"

click() {  # click at form coordinates x, y
  x xdotool mousemove --sync --window "$main" "$1" $(($2 + menu_height)) click 1 ||
    fail "click at $1,$2 failed"
}
type_text() { x xdotool type --delay 40 "$1" || fail "typing $1 failed"; }

# Another visible window titled Orvane: the message box.
box_window() {
  x xdotool search --onlyvisible --name '^Orvane$' 2>/dev/null | grep -vx "$main" | head -n1
}

# What the close box does without a window manager around: the
# WM_DELETE_WINDOW request of the window manager protocol.
close_box() {
  x python3 - "$1" <<'PY'
import ctypes, sys
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                           ctypes.c_long, ctypes.POINTER(Event)]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit(1)
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = int(sys.argv[1])
event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.l[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
ok = x11.XSendEvent(display, event.xclient.window, 0, 0, ctypes.byref(event))
x11.XFlush(display)
x11.XCloseDisplay(display)
sys.exit(0 if ok else 1)
PY
}

ending=menu
case "$mode" in
  close)
    x xdotool key --clearmodifiers Escape || fail "Escape failed"
    sleep 0.5
    kill -0 "$app_pid" 2>/dev/null || fail "Escape ended the program"
    x xdotool search --onlyvisible --name '^Orvane$' | grep -qx "$main" ||
      fail "Escape closed the window"
    ending=close_box
    ;;
  screenshot)
    sleep 1
    geometry=$(x xdotool getwindowgeometry --shell "$main") || fail "no geometry"
    eval "$geometry"
    x import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shot" ||
      fail "import failed"
    ;;
  learn)
    click 30 70                      # Pattern
    click 135 140 && type_text 10    # C
    click 30 290                     # radial
    click 230 290 && type_text 0.5   # radial gamma
    click 75 380                     # Learn
    box=""
    for _ in $(seq 600); do
      box=$(box_window)
      [ -n "$box" ] && break
      kill -0 "$app_pid" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$box" ] || fail "no message box after Learn"
    x xdotool windowfocus --sync "$box" || fail "cannot focus the box"
    x xdotool key --clearmodifiers Return || fail "Return failed"
    for _ in $(seq 100); do
      [ -z "$(box_window)" ] && break
      sleep 0.1
    done
    [ -z "$(box_window)" ] || fail "the box stayed after Return"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac

if [ "$ending" = close_box ]; then
  close_box "$main" || fail "cannot send the close request"
else
  # File > Exit, by keyboard as the menu's ampersands give it.
  x xdotool windowfocus --sync "$main" || fail "cannot focus the window"
  x xdotool key --clearmodifiers alt+f || fail "alt+f failed"
  sleep 0.3
  x xdotool key --clearmodifiers x || fail "x failed"
fi
wait "$app_pid"
status=$?
app_pid=""
[ -s "$tmp/orvane.err" ] && { log "orvane wrote to standard error:"; sed 's/^/  /' "$tmp/orvane.err" >&2; }
[ "$status" -eq 0 ] || fail "orvane ended with status $status"
exit 0
