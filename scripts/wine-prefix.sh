# Sourced by the scripts that run Windows programs under wine. One prefix and
# one server for every wine process on a display: wine's helper processes
# inherit the pipes of whoever started the first wine process (ctest's) and
# stall every test unless the server is already up and the prefix made first.
# A program that crashes gets wine's crash report on its standard error (every
# thread's stack) and ends, instead of a dialog that waits for a click that
# never comes while the test waits for the program.
prepare_wine_prefix() {
  mkdir -p "$WINEPREFIX"
  wineserver -p 2>/dev/null || true  # already running for this prefix is fine
  wine cmd /c exit >/dev/null 2>&1 || true
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
}
