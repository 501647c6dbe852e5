#!/bin/sh
# wine-prefix.sh start|stop PREFIX
# The one Wine prefix of a test run, with a server kept up for its length, so
# that the tests running side by side never race to create or start one. ctest
# runs start before the first test that needs Wine and stop after the last.
set -eu
action=$1
export WINEPREFIX="$2"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
case $action in
  start)
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Wine's services outlive this script: none of them may hold ctest's pipes.
    log="$WINEPREFIX.log"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "creating the Wine prefix $WINEPREFIX"
      wineboot -i >"$log" 2>&1 </dev/null
      # The server the set-up started must be gone, or -p refuses to start one.
      wineserver -w
    fi
    # A server still up from an interrupted run refuses -p.
    wineserver -k >/dev/null 2>&1 </dev/null || true
    wineserver -p >>"$log" 2>&1 </dev/null
    wineboot >>"$log" 2>&1 </dev/null
    echo "Wine prefix $WINEPREFIX ready"
    ;;
  stop)
    wineserver -k >/dev/null 2>&1 </dev/null || true
    echo "Wine server of $WINEPREFIX stopped"
    ;;
  *)
    echo "usage: wine-prefix.sh start|stop PREFIX" >&2
    exit 2
    ;;
esac
