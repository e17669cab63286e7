# Sourced by the Windows test scripts: a private Xvfb display and a fresh
# Wine prefix, set up for a machine without a window manager, and their
# cleanup. Every Wine call is bounded by `timeout`.
#
#   wine_session_start DIR   makes DIR/prefix and starts Xvfb; exports
#                            WINEPREFIX, DISPLAY, XAUTHORITY, WINEDEBUG, ...
#   wine_session_stop        ends the session's wineserver and Xvfb
#   w SECONDS PROGRAM ARGS   runs a Windows program under Wine, bounded

export WINEDEBUG=-all
# No Mono or Gecko installer dialogs while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

wine_session_xvfb_pid=""

w() {
  local seconds=$1
  shift
  timeout -k 5 "$seconds" wine "$@"
}

# Makes the prefix; a Wine start on a loaded machine sometimes fails or
# hangs, so a failed attempt is retried once in a new folder.
wine_session_prefix() {
  local base=$1 attempt
  for attempt in 1 2; do
    export WINEPREFIX="$base/prefix$attempt"
    rm -rf "$WINEPREFIX"
    if timeout -k 5 120 wineboot -i >/dev/null 2>&1 &&
      timeout -k 5 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
        >/dev/null 2>&1; then
      # Let the registry change reach the disk before the next program
      # starts. The server is not made persistent: the helper processes it
      # starts with a program inherit that program's output, and a reader
      # of that output (ctest, $(...)) would wait for them to end.
      timeout -k 5 60 wineserver -w 2>/dev/null
      return 0
    fi
    echo "wine_session: making the Wine prefix failed (attempt $attempt)" >&2
    timeout 30 wineserver -k 2>/dev/null
  done
  return 1
}

wine_session_start() {
  local base=$1
  mkdir -p "$base"
  export XAUTHORITY="$base/Xauthority"
  local cookie
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  timeout 20 xauth -q -f "$XAUTHORITY" add :0 . "$cookie" 2>/dev/null
  # Xvfb picks a free display and reports its number once it accepts
  # connections.
  Xvfb -displayfd 3 -screen 0 1024x800x24 -nolisten tcp -auth "$XAUTHORITY" \
    3>"$base/display" >/dev/null 2>&1 &
  wine_session_xvfb_pid=$!
  local n=0
  while [ ! -s "$base/display" ] && [ $n -lt 100 ]; do
    sleep 0.1
    n=$((n + 1))
  done
  [ -s "$base/display" ] || { echo "wine_session: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -1 "$base/display")"
  timeout 20 xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie" 2>/dev/null
  wine_session_prefix "$base"
}

wine_session_stop() {
  [ -n "${WINEPREFIX:-}" ] && timeout 30 wineserver -k 2>/dev/null
  if [ -n "$wine_session_xvfb_pid" ]; then
    kill "$wine_session_xvfb_pid" 2>/dev/null
    wait "$wine_session_xvfb_pid" 2>/dev/null
  fi
  wine_session_xvfb_pid=""
}

# A Linux path as Windows programs under Wine name it (drive Z: is /).
winpath() {
  local p
  p=$(realpath -m "$1")
  echo "Z:${p//\//\\}"
}
