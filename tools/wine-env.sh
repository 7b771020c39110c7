# Sourced by the scripts that run Windows programs: a private Wine prefix, a
# persistent wineserver (so each start costs 0.1 s, not 3 s) and a virtual
# display for window tests. Call velmo_wine_up first and velmo_wine_down at the
# end (the caller's EXIT trap).
velmo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$velmo_root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export LANG=C.UTF-8 LC_ALL=C.UTF-8
PATH=$PATH:/usr/lib/wine
velmo_xvfb_pid=

velmo_wine_up() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  if [ -z "${DISPLAY:-}" ]; then
    local n
    for n in $(seq 90 130); do
      [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
      Xvfb :$n -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
      velmo_xvfb_pid=$!
      export DISPLAY=:$n
      break
    done
    for _ in $(seq 50); do [ -e /tmp/.X11-unix/X${DISPLAY#:} ] && break; sleep 0.1; done
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # The first start creates the prefix; let it settle before serving tests.
    timeout 300 wine64 wineboot -i >/dev/null 2>&1 </dev/null || true
    timeout 120 wineserver -w || true
  fi
  wineserver -p >/dev/null 2>&1 </dev/null
  # One throw-away start, so that the first test does not pay for the prefix update.
  timeout 120 wine64 cmd /c exit >/dev/null 2>&1 </dev/null || true
}

velmo_wine_down() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$velmo_xvfb_pid" ] && kill "$velmo_xvfb_pid" 2>/dev/null
  return 0
}
