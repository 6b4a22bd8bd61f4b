#!/usr/bin/env bash
# The backdrop's tests on an X server of their own (Xvfb, no window manager).
#   backdrop_xcb_test.sh TEST_PROGRAM
set -euo pipefail
program=$1
source "$PW_SOURCE_DIR/scripts/e2e-lib.sh"
e2e_init backdrop-xcb
E2E_NO_TRAY=1 e2e_start_display 800x600
export MACHINE_HOST_MENU=0
QT_QPA_PLATFORM=xcb "$program"
