# The wine set-up that the scripts comparing the native and the Windows
# build share (compare_platforms.sh, compare_names.sh).  Sourced, not run.
#
#   find_wine WHO WINDOWS_BUILD_DIR
#       sets `wine` to the wine the Windows build's tests run under (its
#       CMake cache), else the first one installed; exits when there is none
#   use_wine_prefix DIR
#       unless PNXFER_WINE_READY is set (tools/test_windows.sh has then
#       exported WINEPREFIX and started a server), makes a prefix of its own
#       in DIR/prefix and starts a persistent server for it, detached from
#       every pipe; `own_prefix` names it then
#   stop_own_wine
#       ends the server of that prefix, and with it its wine processes
#   wine_server_pid
#       prints the process id of the server of $WINEPREFIX; nothing when
#       none runs

own_prefix=

find_wine() {
  local who=$1 windows_dir=$2
  wine=$(sed -n 's/^PNXFER_WINE:[A-Z]*=//p' "$windows_dir/CMakeCache.txt" 2>/dev/null || true)
  if [ -z "$wine" ] || [ ! -x "$wine" ]; then
    wine=$(command -v wine64 || true)
    [ -n "$wine" ] || { [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64; } || true
    [ -n "$wine" ] || wine=$(command -v wine || true)
  fi
  if [ -z "$wine" ]; then
    echo "$who: wine not found (tools/install_deps.sh all installs it)" >&2
    exit 1
  fi
}

use_wine_prefix() {
  export WINEDEBUG=-all
  [ -n "${PNXFER_WINE_READY:-}" ] && return 0
  own_prefix=$1/prefix
  mkdir "$own_prefix"
  export WINEPREFIX=$own_prefix
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  wineserver -p </dev/null >/dev/null 2>&1
  wineboot -i </dev/null >/dev/null 2>&1
}

stop_own_wine() {
  [ -n "$own_prefix" ] || return 0
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
}

wine_server_pid() {
  # A server works in the folder named after its prefix's device and inode.
  local want p exe
  want=$(stat -c '%d %i' -- "$WINEPREFIX" 2>/dev/null) || return 0
  # shellcheck disable=SC2086
  want=$(printf 'server-%x-%x' $want)
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    case "${exe##*/}" in wineserver*) ;; *) continue ;; esac
    if [ "$(basename -- "$(readlink "$p/cwd" 2>/dev/null)")" = "$want" ]; then
      echo "${p#/proc/}"
      return 0
    fi
  done
}
