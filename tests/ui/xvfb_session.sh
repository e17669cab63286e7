#!/usr/bin/env bash
# Drives the orvane window on a private Xvfb display, as a person would.
#
#   xvfb_session.sh ORVANE WORKDIR learn
#       Starts ORVANE in WORKDIR (which holds input.txt), clicks Pattern,
#       types C 10, selects radial with gamma 0.5, clicks Learn, waits for
#       its end (no box comes: the status line tells it), then ends the
#       program with File > Exit. Exit status 0 when the program ended by
#       itself with status 0.
#   xvfb_session.sh ORVANE WORKDIR close
#       Starts ORVANE, presses Escape (which must leave the window open),
#       then closes the window with its close box (the window manager's
#       WM_DELETE_WINDOW request). Needs python3 for sending the request.
#   xvfb_session.sh ORVANE WORKDIR screenshot OUT.png
#       Starts ORVANE in WORKDIR and saves a picture of its window.
#   xvfb_session.sh ORVANE WORKDIR survive
#       Starts `ORVANE damaged.txt`, clicks Pattern, types C 10, clicks
#       Learn and closes the error box; then opens WORKDIR/input.txt with
#       File > Open (Ctrl+O, the path typed into the chooser), clicks Learn
#       again and waits for its end; ends with File > Exit.
#   xvfb_session.sh ORVANE WORKDIR cancel
#       Starts `ORVANE slow.txt`, sets Pattern, C 100, radial gamma 5 and
#       clicks Learn. While it trains: counts the progress bar's filled
#       pixels, opens Help > Help... from the menu and closes it, counts the
#       bar again until it grows (30 s at most); clicks Cancel, waits for
#       the run to stop (no box), ends with File > Exit. Writes WORKDIR/session.txt: bar_before, bar_after,
#       help_window (1 when the help window opened).
#   xvfb_session.sh ORVANE WORKDIR results [OUT.png]
#       Starts `ORVANE input.txt`, sets Pattern, C 1, radial gamma 0.5,
#       clicks Learn and waits for its end. Writes to
#       WORKDIR/session.txt the pixels of the plot area in the colours of
#       the two sides (positive_side, negative_side), copies the results
#       panel's text (select all) into WORKDIR/panel.txt, saves a picture
#       of the window to OUT.png when given, saves the plot with "Save plot
#       as PNG..." as WORKDIR/plot.png; ends with File > Exit.
#   xvfb_session.sh ORVANE WORKDIR predict-file [OUT.png]
#       A LIBSVM user's files: starts `ORVANE train.libsvm`, sets Pattern,
#       C 1, radial gamma 0.5, clicks Learn; chooses WORKDIR/train-svm.libsvm
#       with "Model file..." and WORKDIR/test.libsvm with Input file...
#       (each path typed into its chooser), clicks Predict, waits for its
#       end, saves a picture to OUT.png when given; ends with File > Exit.
#   xvfb_session.sh ORVANE WORKDIR multiclass [OUT.png]
#       Starts `ORVANE three.txt`, sets Pattern, C 1, radial gamma 0.5,
#       clicks Learn, waits for its end and writes to WORKDIR/session.txt
#       the pixels of the plot area in each of the first three classes'
#       region colours (class_0 .. class_2); saves a picture to OUT.png when
#       given; ends with File > Exit.
#   xvfb_session.sh ORVANE WORKDIR failed [OUT.png]
#       Starts `ORVANE damaged.txt`, clicks Predict and waits for the box
#       titled "Error while reading input"; saves a picture of the screen
#       with the box to OUT.png when given; closes the box; ends with File >
#       Exit.
#   xvfb_session.sh ORVANE WORKDIR shot-csearch OUT.png
#   xvfb_session.sh ORVANE WORKDIR shot-optimize OUT.png
#       Pictures for the documentation: Learn on input.txt as it stands
#       (a search for C in its parameters), or 30 Optimize runs on it.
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
case "$mode" in
  screenshot | cancel | results | shot-* | predict-file | multiclass | failed) tools="$tools import" ;;
esac
[ "$mode" = results ] && tools="$tools xclip"
for tool in $tools; do
  command -v "$tool" >/dev/null || { log "missing $tool"; exit 77; }
done

# A private cookie; Xvfb picks the first free display itself and reports its
# number once it accepts connections.
export XAUTHORITY="$tmp/Xauthority"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
x xauth -q -f "$XAUTHORITY" add :0 . "$cookie" 2>/dev/null || fail "xauth failed"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -auth "$XAUTHORITY" \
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
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$here/tsan.supp"

cd "$work" || fail "no folder $work"
# Most sessions start with the input file named on the command line.
args=(input.txt)
case "$mode" in
  close | screenshot) args=() ;;
  survive | failed) args=(damaged.txt) ;;
  predict-file) args=(train.libsvm) ;;
  multiclass) args=(three.txt) ;;
  cancel) args=(slow.txt) ;;
esac
timeout 120 "$orvane" "${args[@]}" 2>"$tmp/orvane.err" &
app_pid=$!

main=$(x xdotool search --sync --onlyvisible --name '^Orvane$' | head -n1)
[ -n "$main" ] || fail "the window did not appear"
x xdotool windowfocus --sync "$main" || fail "cannot focus the window"

click() {  # click at form coordinates x, y
  # Without --sync, which waits for a motion that never comes when the
  # pointer is already there (a second click on the same button).
  x xdotool mousemove --window "$main" "$1" $(($2 + menu_height)) sleep 0.1 click 1 ||
    fail "click at $1,$2 failed"
}
type_text() { x xdotool type --delay 40 "$1" || fail "typing $1 failed"; }

# Another visible window titled Orvane (or as $1 says): a message box.
box_window() {
  x xdotool search --onlyvisible --name "${1:-^Orvane$}" 2>/dev/null | grep -vx "$main" | head -n1
}

# Waits for a box titled as $1 (a regex) and closes it with Return.
close_box_titled() {
  local box=""
  for _ in $(seq 600); do
    box=$(box_window "$1")
    [ -n "$box" ] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$box" ] || fail "no box titled $1"
  x xdotool windowfocus --sync "$box" || fail "cannot focus the box"
  x xdotool key --clearmodifiers Return || fail "Return failed"
  for _ in $(seq 100); do
    [ -z "$(box_window "$1")" ] && break
    sleep 0.1
  done
  [ -z "$(box_window "$1")" ] || fail "the box $1 stayed after Return"
}

# Types a path ($2) into the chooser titled $1 (a regex) once it is open,
# after selecting the name it offers with the keys $3 (default: ctrl+l
# ctrl+a), and waits for it to close.
choose_in() {
  local chooser=""
  for _ in $(seq 100); do
    chooser=$(box_window "$1")
    [ -n "$chooser" ] && break
    sleep 0.1
  done
  [ -n "$chooser" ] || fail "no chooser $1"
  x xdotool windowfocus --sync "$chooser" || fail "cannot focus the chooser"
  sleep 0.5
  # The chooser may offer a name already: replace it whole.
  x xdotool key --clearmodifiers ${3:-ctrl+l ctrl+a} || fail "selecting the name failed"
  type_text "$2"
  sleep 0.3
  x xdotool key --clearmodifiers Return || fail "Return failed"
  for _ in $(seq 100); do
    [ -z "$(box_window "$1")" ] && break
    sleep 0.1
  done
  [ -z "$(box_window "$1")" ] || fail "the chooser $1 stayed open"
  x xdotool windowfocus --sync "$main" || fail "cannot focus the window"
}

# Pixels of colour $5 (#RRGGBB) in the form rectangle x $1, y $2, w $3, h $4
# (form coordinates below the menu bar).
count_pixels() {
  local geometry X Y
  geometry=$(x xdotool getwindowgeometry --shell "$main") || fail "no geometry"
  eval "$geometry"
  x import -window root -crop "${3}x${4}+$((X + $1))+$((Y + $2 + menu_height))" +repage -depth 8 txt:- |
    grep -ci "$5"
}

# Pixels in window coordinates (the results panel lies beside the form).
count_window_pixels() { count_pixels "$1" $(($2 - menu_height)) "$3" "$4" "$5"; }

# Waits until the command started has ended: the Learn button's caption is
# black (enabled) again. A run ends without a box; one that failed shows
# its error box, which is left for the caller.
wait_for_end() {
  sleep 0.5
  for _ in $(seq 1800); do
    [ "$(count_pixels 20 360 110 40 "#000000")" -gt 0 ] && return 0
    kill -0 "$app_pid" 2>/dev/null || fail "orvane ended during the run"
    sleep 0.1
  done
  fail "the command did not end"
}

window_shot() {
  local geometry X Y WIDTH HEIGHT
  geometry=$(x xdotool getwindowgeometry --shell "$main") || fail "no geometry"
  eval "$geometry"
  x import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1" || fail "import failed"
}

# Pattern, C, radial with gamma, as typed by a person.
pattern_radial() {
  click 30 70                        # Pattern
  click 135 140 && type_text "$1"    # C
  click 30 290                       # radial
  click 230 290 && type_text "$2"    # radial gamma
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
    window_shot "$shot"
    ;;
  learn)
    pattern_radial 10 0.5
    click 75 380                     # Learn
    wait_for_end
    [ -z "$(box_window)" ] || fail "a box came after a successful Learn"
    ;;
  survive)
    click 30 70                      # Pattern
    click 135 140 && type_text 10    # C
    click 75 380                     # Learn
    close_box_titled '^Error while reading input$'
    kill -0 "$app_pid" 2>/dev/null || fail "the error ended the program"
    x xdotool windowfocus --sync "$main" || fail "cannot focus the window"
    x xdotool key --clearmodifiers ctrl+o || fail "ctrl+o failed"
    choose_in '^Open$' "$(pwd)/input.txt"
    click 75 380                     # Learn
    wait_for_end
    ;;
  predict-file)
    pattern_radial 1 0.5
    click 75 380                     # Learn
    wait_for_end
    click 260 67                     # Model file...
    choose_in '^Open$' "$(pwd)/train-svm.libsvm"
    click 65 30                      # Input file...
    choose_in '^Open$' "$(pwd)/test.libsvm"
    click 210 380                    # Predict
    wait_for_end
    [ -z "$(box_window)" ] || fail "a box came after Predict"
    sleep 0.5
    [ -n "$shot" ] && window_shot "$shot"
    ;;
  multiclass)
    pattern_radial 1 0.5
    click 75 380                     # Learn
    wait_for_end
    sleep 0.5
    # The plot area of the results panel (window coordinates): the regions
    # of the classes in the colours class_side gives them.
    {
      echo "class_0 $(count_window_pixels 447 306 644 346 "#FFD6BC")"
      echo "class_1 $(count_window_pixels 447 306 644 346 "#C4D8FF")"
      echo "class_2 $(count_window_pixels 447 306 644 346 "#C8EBC8")"
    } >"$work/session.txt"
    [ -n "$shot" ] && window_shot "$shot"
    ;;
  failed)
    click 210 380                    # Predict
    box=""
    for _ in $(seq 300); do
      box=$(box_window '^Error while reading input$')
      [ -n "$box" ] && break
      sleep 0.1
    done
    [ -n "$box" ] || fail "no error box after the failed Predict"
    sleep 0.5
    [ -n "$shot" ] && { x import -window root -crop 1100x700+0+0 +repage "$shot" || fail "import failed"; }
    close_box_titled '^Error while reading input$'
    ;;
  cancel)
    pattern_radial 100 5
    click 75 380                     # Learn
    before=0
    for _ in $(seq 300); do
      before=$(count_pixels 20 410 195 20 "#4682DC")   # the bar's colour
      [ "$before" -gt 0 ] && break
      sleep 0.1
    done
    x xdotool windowfocus --sync "$main" || fail "cannot focus the window"
    x xdotool key --clearmodifiers alt+h || fail "alt+h failed"
    sleep 0.3
    x xdotool key --clearmodifiers h || fail "h failed"
    help=0
    for _ in $(seq 50); do
      [ -n "$(box_window '^Orvane Help$')" ] && { help=1; break; }
      sleep 0.1
    done
    if [ "$help" = 1 ]; then
      x xdotool windowfocus --sync "$(box_window '^Orvane Help$')" && x xdotool key Escape
    fi
    # A slow (sanitizer) build may need a while for the bar's next pixel.
    after=$before
    for _ in $(seq 150); do
      sleep 0.2
      after=$(count_pixels 20 410 195 20 "#4682DC")
      [ "$after" -gt "$before" ] && break
    done
    printf 'bar_before %s\nbar_after %s\nhelp_window %s\n' "$before" "$after" "$help" \
      >"$work/session.txt"
    x xdotool windowfocus --sync "$main" || fail "cannot focus the window"
    click 255 420                    # Cancel
    wait_for_end
    [ -z "$(box_window)" ] || fail "a box came after Cancel"
    kill -0 "$app_pid" 2>/dev/null || fail "Cancel ended the program"
    ;;
  results)
    pattern_radial 1 0.5
    click 75 380                     # Learn
    wait_for_end
    sleep 0.3
    # The plot area of the results panel (window coordinates).
    positive=$(count_window_pixels 447 306 584 346 "#C4D8FF")
    negative=$(count_window_pixels 447 306 584 346 "#FFD6BC")
    printf 'positive_side %s\nnegative_side %s\n' "$positive" "$negative" >"$work/session.txt"
    [ -n "$shot" ] && window_shot "$shot"
    # Select the whole summary and read it back from the X selection.
    x xdotool mousemove --window "$main" 700 150 sleep 0.1 click 1 || fail "click failed"
    x xdotool key --clearmodifiers ctrl+a || fail "ctrl+a failed"
    sleep 0.3
    x xclip -o -selection primary >"$work/panel.txt" 2>/dev/null ||
      x xclip -o -selection clipboard >"$work/panel.txt" || fail "xclip failed"
    # Save plot as PNG..., the name typed into the chooser.
    x xdotool mousemove --window "$main" 885 285 sleep 0.1 click 1 || fail "click failed"
    choose_in '^Save$' "$work/plot.png" ctrl+a
    for _ in $(seq 100); do
      [ -s "$work/plot.png" ] && [ -z "$(box_window '^Save$')" ] && break
      sleep 0.1
    done
    ;;
  shot-probability)
    pattern_radial 1 0.5
    click 218 169                    # probability outputs
    click 75 380                     # Learn
    wait_for_end
    sleep 0.3
    [ -n "$shot" ] && window_shot "$shot"
    ;;
  shot-csearch)
    pattern_radial 1 0.5
    click 75 380                     # Learn
    wait_for_end
    x xdotool windowfocus --sync "$main" || fail "cannot focus the window"
    # The second plot on offer: the error against C.
    x xdotool mousemove --window "$main" 540 285 sleep 0.1 click 1 || fail "click failed"
    sleep 0.3
    x xdotool key --clearmodifiers Down Return || fail "choosing the plot failed"
    sleep 0.5
    window_shot "$shot"
    ;;
  shot-optimize)
    click 30 70                      # Pattern
    click 370 420 && type_text 30    # runs
    click 345 380                    # Optimize
    sleep 0.5
    wait_for_end
    sleep 0.5
    window_shot "$shot"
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
