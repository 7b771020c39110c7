# Keeps Wine alive for a whole run. Sourced by the scripts that run many
# Windows programs in a row (the test command, the main job, the benchmarks):
# the Wine session of tools/wine-session.sh, with a wineserver that persists
# until velmo_wine_down (so each start costs 0.1 s, not 3 s) and a virtual
# display when none is set. Call velmo_wine_up first and velmo_wine_down at
# the end (the caller's EXIT trap).
source "$(dirname "${BASH_SOURCE[0]}")/wine-session.sh"

velmo_wine_up() {
  velmo_wine_session_start 0
}

velmo_wine_down() {
  velmo_wine_session_end
}
