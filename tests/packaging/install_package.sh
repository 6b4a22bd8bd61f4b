#!/usr/bin/env bash
# `cmake --install` into a temporary prefix puts the player, its menu entry,
# its icons and its manual page in place; the menu entry is valid; the Debian
# package built by CPack from the same rules holds exactly those files.
set -euo pipefail
BUILD=${1:?usage: $0 BUILD-DIR}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
WORK=$(mktemp -d /tmp/pw-package.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

cmake --install "$BUILD" --prefix "$WORK/prefix" >"$WORK/install.log" ||
    fail "install: $(cat "$WORK/install.log")"
(cd "$WORK/prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$WORK/installed"

want=(
    bin/plinkwell
    share/applications/plinkwell.desktop
    share/icons/hicolor/scalable/apps/plinkwell.svg
    share/man/man1/plinkwell.1.gz
)
for s in 16 22 24 32 48 64 128 256; do
    want+=("share/icons/hicolor/${s}x${s}/apps/plinkwell.png")
done
for f in "${want[@]}"; do
    grep -qxF "$f" "$WORK/installed" || fail "not installed: $f (got: $(tr '\n' ' ' <"$WORK/installed"))"
done
[ -x "$WORK/prefix/bin/plinkwell" ] || fail "the player is not executable"

# Each PNG is the size its folder names.
for s in 16 22 24 32 48 64 128 256; do
    got=$(identify -format '%wx%h' "$WORK/prefix/share/icons/hicolor/${s}x${s}/apps/plinkwell.png")
    [ "$got" = "${s}x${s}" ] || fail "icon ${s}x${s} is $got"
done

# The menu entry: valid, for audio CDs, in the player categories, and the
# name the media controls give as their desktop entry.
desktop="$WORK/prefix/share/applications/plinkwell.desktop"
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
grep -qx 'Categories=AudioVideo;Audio;Player;' "$desktop" || fail "categories"
grep -qx 'MimeType=x-content/audio-cdda;' "$desktop" || fail "audio CD type"
grep -qx 'Icon=plinkwell' "$desktop" || fail "icon name"
grep -qx 'Exec=plinkwell' "$desktop" || fail "command"

# The manual page decompresses and names the program.
gzip -dc "$WORK/prefix/share/man/man1/plinkwell.1.gz" >"$WORK/man"
grep -q '^\.TH PLINKWELL 1' "$WORK/man" || fail "man page"
# It tells every variable a user sets for the player, and the volume's default.
for v in MCI_CDAUDIO_DEVICE MCI_CDAUDIO_PLAYBACK AUDIO_OUTPUT MCI_CDAUDIO_SPEED AUX_VOLUME_DEVICE; do
    grep -q "^\.B $v\$" "$WORK/man" || fail "the man page does not tell $v"
done
grep -q '^\.BI image: file.cue$' "$WORK/man" || fail "the man page does not tell image:"
grep -A12 '^\.B AUX_VOLUME_DEVICE$' "$WORK/man" | grep -q '^\.B stream$' ||
    fail "the man page does not give the stream volume as default"

# The Debian package from the same rules.
(cd "$WORK" && cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/deb" >"$WORK/cpack.log" 2>&1) ||
    fail "cpack: $(cat "$WORK/cpack.log")"
deb=$(ls "$WORK"/deb/*.deb)
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' | sort >"$WORK/packaged"
diff "$WORK/installed" "$WORK/packaged" || fail "the package differs from what the install rules put in place"
[ "$(dpkg-deb -f "$deb" Package)" = plinkwell ] || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "no Qt dependency: $(dpkg-deb -f "$deb" Depends)"
echo "install and package: ok"
