#!/usr/bin/env bash
# The backdrop's tests on X servers of their own (Xvfb, no window manager):
# one of 24 bits a pixel, where the server draws the backdrop, and one of 16,
# where Qt paints it. Each server may use 2.5 GB of address space at most, so
# that a pixmap of a huge window is one it cannot allocate.
#   backdrop_xcb_test.sh TEST_PROGRAM
set -euo pipefail
program=$1
source "$PW_SOURCE_DIR/scripts/e2e-lib.sh"
e2e_init backdrop-xcb
export MACHINE_HOST_MENU=0
for depth in 24 16; do
    : >"$E2E_DIR/display$depth"
    e2e_bg "xvfb$depth" prlimit --as=2500000000 Xvfb -displayfd 3 -screen 0 "800x600x$depth" \
        -nolisten tcp -noreset 3>"$E2E_DIR/display$depth"
    e2e_wait test -s "$E2E_DIR/display$depth" || e2e_fail "Xvfb did not start"
    echo "== $depth bits a pixel"
    DISPLAY=":$(head -1 "$E2E_DIR/display$depth")" QT_QPA_PLATFORM=xcb "$program"
done
