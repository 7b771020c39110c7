# The Wine session of every script that runs Windows programs, sourced by
# tools/wine-keep-alive.sh and tools/wine-run: the project's own prefix
# (build/wineprefix unless WINEPREFIX is set), quiet Wine, a UTF-8 locale, and
# for each prefix its own X display and wineserver.
#
# Several work trees on one machine may run Windows tests at the same time:
# each prefix gets its own Xvfb (started with -displayfd, so the X server picks
# a free display number itself) and its own wineserver (Wine keeps one per
# prefix). What a prefix's session uses is kept beside the prefix, in
# "$WINEPREFIX.session/", and set up under a lock there, so that programs
# started together share one display and one server instead of racing.

velmo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$velmo_root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export LANG=C.UTF-8 LC_ALL=C.UTF-8
case ":$PATH:" in
  *:/usr/lib/wine:*) ;;
  *) export PATH=$PATH:/usr/lib/wine ;;
esac
velmo_wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
velmo_wine_session=$WINEPREFIX.session
# The pid of an Xvfb this shell started, for velmo_wine_session_end.
velmo_xvfb_pid=

# velmo_wine_session_start [IDLE_SECONDS]
# Makes sure the prefix exists, DISPLAY names a display and the prefix's
# wineserver runs. Without DISPLAY, reuses the prefix's Xvfb when it is still
# running, or starts one. A display and a server started here end by
# themselves IDLE_SECONDS after their last client left (never when 0 or not
# given; velmo_wine_session_end then ends them). Returns non-zero with a line
# on standard error when something could not be started.
velmo_wine_session_start() {
  local idle=${1:-0} lock_fd status=0
  mkdir -p "$velmo_wine_session" || return 1
  exec {lock_fd}>"$velmo_wine_session/lock"
  if ! flock -w 300 "$lock_fd"; then
    echo "wine session: $velmo_wine_session/lock stayed held for 300 s" >&2
    exec {lock_fd}>&-
    return 1
  fi
  # Every program started below runs without the lock's descriptor, so that
  # the lock ends with this function, not with the program.
  velmo_start_display_locked "$idle" "$lock_fd" &&
    velmo_create_prefix_locked "$lock_fd" &&
    velmo_start_wineserver_locked "$idle" "$lock_fd" || status=$?
  exec {lock_fd}>&-
  return "$status"
}

velmo_start_display_locked() {
  local idle=$1 lock_fd=$2 display_file=$velmo_wine_session/display
  local pid_file=$velmo_wine_session/xvfb.pid pid number
  [ -n "${DISPLAY:-}" ] && return 0
  if [ -s "$display_file" ] && [ -s "$pid_file" ]; then
    pid=$(<"$pid_file") number=$(<"$display_file")
    if kill -0 "$pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$number" ]; then
      export DISPLAY=:$number
      return 0
    fi
  fi
  rm -f "$display_file" "$pid_file"
  local terminate=()
  [ "$idle" -gt 0 ] && terminate=(-terminate "$idle")
  # Xvfb writes the display number to descriptor 3 once it accepts clients.
  Xvfb -displayfd 3 "${terminate[@]}" -screen 0 1920x1080x24 \
    -nolisten tcp 3>"$display_file.new" </dev/null >/dev/null 2>&1 \
    {lock_fd}>&- &
  pid=$!
  local waited
  for waited in $(seq 100); do
    grep -q '^[0-9][0-9]*$' "$display_file.new" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  number=$(head -n 1 "$display_file.new" 2>/dev/null)
  rm -f "$display_file.new"
  if ! [[ "$number" =~ ^[0-9]+$ ]]; then
    kill "$pid" 2>/dev/null
    echo "wine session: Xvfb gave no display number within 10 s" >&2
    return 1
  fi
  echo "$pid" >"$pid_file"
  echo "$number" >"$display_file"
  velmo_xvfb_pid=$pid
  export DISPLAY=:$number
}

velmo_create_prefix_locked() {
  local lock_fd=$1
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  # The first start creates the prefix; let it settle before serving programs.
  timeout 300 "$velmo_wine" wineboot -i </dev/null >/dev/null 2>&1 {lock_fd}>&-
  timeout 120 wineserver -w {lock_fd}>&- || true
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  echo "wine session: wineboot did not create $WINEPREFIX" >&2
  return 1
}

velmo_start_wineserver_locked() {
  local idle=$1 lock_fd=$2 persist=-p
  [ "$idle" -gt 0 ] && persist=-p$idle
  # Exits at once with a non-zero status, leaving the running one alone, when
  # the prefix has its server already.
  wineserver "$persist" </dev/null >/dev/null 2>&1 {lock_fd}>&- || return 0
  # A new server: start Wine's own background processes now, with no output
  # streams, or the first program would hand them its own and whoever reads
  # its output (CTest) would wait for them to end with the server. The same
  # start turns Wine's automatic debugger off: with it, a program that crashes
  # hangs in the debugger or exits with status 0, so a crashing test or a
  # crashing velmo.exe would pass; without it the process ends at once with
  # the exception code's low byte as its status (5 for an access violation).
  timeout 120 "$velmo_wine" reg add \
    'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /t REG_SZ /d '' /f </dev/null >/dev/null 2>&1 \
    {lock_fd}>&- || true
}

# velmo_wine_session_end
# Ends the prefix's wineserver (and with it every Windows program of the
# prefix) and the Xvfb this shell started, if any.
velmo_wine_session_end() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$velmo_xvfb_pid" ]; then
    kill "$velmo_xvfb_pid" 2>/dev/null
    rm -f "$velmo_wine_session/display" "$velmo_wine_session/xvfb.pid"
    velmo_xvfb_pid=
  fi
  return 0
}
