# Sourced with $build set: the wine settings for the Windows build in that
# folder, and its prefix, made once. Console programs need no display, and
# the .NET and HTML engine installers are skipped.
WINEPREFIX=$build/wineprefix
WINEDEBUG=-all
WINEDLLOVERRIDES=mscoree,mshtml=
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "making the wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
fi
# One wineserver for the whole run, so that no wine start meets one on its
# way out (the first cmd run after a fresh prefix could not start its
# program); and cmd started once before the runs that need it.
wineserver -p 2>/dev/null || true
wine cmd /c exit >/dev/null 2>&1 || true
