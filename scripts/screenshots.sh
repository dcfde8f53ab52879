#!/bin/bash
# screenshots.sh - pictures of the desktop program for docs/screenshots/.
#
# Installs what is missing (scripts/install-deps.sh), builds
# zorvex-screenshots, starts Xvfb on a free display and a private INN on
# 127.0.0.1 with the sample set posted, and runs the program there on the
# xcb platform: it downloads until a few files are in, then saves the main
# window, every window its menu commands open and the three layouts.
# Xvfb and INN are stopped on every way out. Prints the PNG files written.
# Idempotent: a second run rebuilds nothing that is current and writes the
# same files again. Run as root (apt and INN need it).
#
# Usage: scripts/screenshots.sh [OUT_DIR]   (default docs/screenshots)
# Environment: ZORVEX_BUILD_DIR (build), and ZORVEX_INN_DIR and the
#   ZORVEX_INN_*PORT variables of scripts/inn-up.sh (defaults below, apart
#   from those of the tests and the demo).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

log() { printf '[screenshots] %s\n' "$*" >&2; }
die() { log "ERROR: $*"; exit 1; }

OUT=$(realpath -m "${1:-docs/screenshots}")
BUILD=${ZORVEX_BUILD_DIR:-build}
export ZORVEX_INN_DIR=${ZORVEX_INN_DIR:-/tmp/zorvex-inn-shots}
export ZORVEX_INN_PORT=${ZORVEX_INN_PORT:-11419} ZORVEX_INN_AUTH_PORT=${ZORVEX_INN_AUTH_PORT:-11420}
export ZORVEX_INN_TLS_PORT=${ZORVEX_INN_TLS_PORT:-11863}
export ZORVEX_INN_TLS_AUTH_PORT=${ZORVEX_INN_TLS_AUTH_PORT:-11864}
export ZORVEX_INN_ENV=$ZORVEX_INN_DIR/inn.env

scripts/install-deps.sh
# The pictures posted for the picture windows are drawn by ImageMagick.
if ! dpkg -s imagemagick >/dev/null 2>&1; then
    log "installing imagemagick"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q imagemagick >/dev/null ||
        log "imagemagick could not be installed: the test pictures are posted instead"
fi

log "building zorvex-screenshots ($BUILD/)"
if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVEX_BENCH=OFF >/dev/null
fi
ninja -C "$BUILD" zorvex-screenshots >/dev/null
PROGRAM=$BUILD/tests/ui/zorvex-screenshots
[ -x "$PROGRAM" ] || die "$PROGRAM was not built"

WORK=$(mktemp -d /tmp/zvshots-XXXXXX)
XVFB_PID=""
INN_STARTED=0
cleanup() {
    local rc=$?
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
    if [ $INN_STARTED = 1 ]; then
        scripts/inn-down.sh --purge >/dev/null 2>&1 || log "inn-down.sh failed"
    fi
    rm -rf "$WORK"
    exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A display nobody holds: neither its lock file nor its socket is there.
DISPLAY_NO=""
for n in $(seq 90 199); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
        DISPLAY_NO=$n
        break
    fi
done
[ -n "$DISPLAY_NO" ] || die "no free X display between :90 and :199"
log "starting Xvfb on :$DISPLAY_NO"
Xvfb ":$DISPLAY_NO" -screen 0 1280x1024x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do
    [ -S "/tmp/.X11-unix/X$DISPLAY_NO" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || { cat "$WORK/xvfb.log" >&2; die "Xvfb did not start"; }
    sleep 0.1
done
[ -S "/tmp/.X11-unix/X$DISPLAY_NO" ] || die "Xvfb made no socket for :$DISPLAY_NO"

log "starting INN in $ZORVEX_INN_DIR (port $ZORVEX_INN_PORT)"
INN_STARTED=1
scripts/inn-up.sh >/dev/null || die "INN could not start"
scripts/post-samples.py --env "$ZORVEX_INN_ENV" --verify >/dev/null || die "posting the samples failed"
# Pictures for the Current and Previous slots, in a group walked first.
PICTURES=alt.binaries.pictures.zorvex
mkdir "$WORK/pictures"
# ImageMagick's own convert, not a stand-in of the same name earlier in PATH.
CONVERT=""
for c in /usr/bin/convert $(command -v convert || true); do
    if "$c" -version 2>/dev/null | grep -q ImageMagick; then CONVERT=$c; break; fi
done
if [ -n "$CONVERT" ]; then
    for i in 1 2 3 4 5 6; do
        "$CONVERT" -size 800x600 -seed "$i" plasma:fractal "$WORK/pictures/picture$i.jpg"
    done
else
    cp tests/data/images/jpeg/baseline.jpg tests/data/images/jpeg/s444.jpg \
        tests/data/images/jpeg/progressive.jpg "$WORK/pictures/"
fi
scripts/post-uploads.py --env "$ZORVEX_INN_ENV" --group "$PICTURES" --no-shuffle \
    "$WORK"/pictures/*.jpg >/dev/null || die "posting the pictures failed"

log "taking the pictures into $OUT"
mkdir -p "$OUT"
mkdir -m 700 "$WORK/no-coordinator"
DISPLAY=":$DISPLAY_NO" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$WORK/no-coordinator" \
    "$PROGRAM" --home "$WORK/zorvex" --out "$OUT" --env "$ZORVEX_INN_ENV" \
    --first-group "$PICTURES" >"$WORK/shots.log" ||
    { cat "$WORK/shots.log" >&2; die "zorvex-screenshots failed"; }
grep -v '^/' "$WORK/shots.log" >&2 || true
grep '^/' "$WORK/shots.log" | sed "s#^$ROOT/##"
