#!/usr/bin/env bash
# Tessary.exe's memory and processor time under Wine, against a simulated 1 GiB Stashdrive:
# while it waits for a device, while it waits in a dialog, and during a format; its threads'
# time apart from the simulator's watcher, its memory beside a one-window Win32 program's.
#   tests/bench/app-bench.sh   (after tools/test has built everything)
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/wine-env
xvfb_pid=""
trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" >/dev/null 2>&1 || true' EXIT
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 241 290); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
        if [ -e "/tmp/.X11-unix/X$n" ]; then export DISPLAY=":$n"; break; fi
        xvfb_pid=""
    done
fi
export TESSARY_E2E_PROGRAM="Z:${TESSARY_BUILD//\//\\}\\src\\Tessary.exe"
export TESSARY_SIMULATION_DLL="Z:${TESSARY_BUILD//\//\\}\\platform\\tessary-simulation.dll"
export TESSARY_BENCH_ONE_WINDOW="Z:${TESSARY_BUILD//\//\\}\\tests\\bench\\one_window_bench.exe"
export TESSARY_E2E_WINDOWS=winxp
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
TESSARY_OWN_PREFIX=1 tools/wine-run --windows winxp "$TESSARY_BUILD/tests/e2e/app_bench.exe" |
    tr -d '\r' | grep -v 'page [0-9]*, result'
