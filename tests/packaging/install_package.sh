#!/usr/bin/env bash
# `cmake --install` into a temporary prefix puts the player, its menu entry,
# its icons, its manual page, its AppStream metainfo and its Debian copyright
# and changelog in place; the menu entry and the metainfo are valid; the
# Debian package built by CPack from the same rules holds exactly those files,
# passes lintian without an error or a warning, depends on the Qt platform
# plugins, and its player, unpacked, answers --version.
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
    share/metainfo/org.example.plinkwell.metainfo.xml
    share/doc/plinkwell/copyright
    share/doc/plinkwell/changelog.Debian.gz
    share/lintian/overrides/plinkwell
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
grep -qx 'Exec=plinkwell %U' "$desktop" || fail "command"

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

# The AppStream metainfo names the menu entry and a release of this version.
metainfo="$WORK/prefix/share/metainfo/org.example.plinkwell.metainfo.xml"
out=$(appstreamcli validate --no-net --explain "$metainfo" 2>&1) || fail "appstreamcli: $out"
grep -q '<launchable type="desktop-id">plinkwell.desktop</launchable>' "$metainfo" || fail "launchable"
grep -q '<release version="[0-9.]*"' "$metainfo" || fail "no release"
grep -q '<screenshot type="default">' "$metainfo" || fail "no screenshot"

# The copyright file in Debian's machine-readable format, the changelog
# compressed without a time stamp.
doc="$WORK/prefix/share/doc/plinkwell"
head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright format: $(head -1 "$doc/copyright")"
grep -q '^Files: \*$' "$doc/copyright" || fail "copyright has no Files paragraph"
gzip -dc "$doc/changelog.Debian.gz" | head -1 | grep -q '^plinkwell ([0-9.]*-[0-9]*) ' || fail "changelog"
[ "$(od -An -tu4 -j4 -N4 "$doc/changelog.Debian.gz" | tr -d ' ')" = 0 ] || fail "changelog has a time stamp"

# Hardened as Debian builds: position-independent, bound at start,
# read-only relocations, fortified calls.
bin="$WORK/prefix/bin/plinkwell"
readelf -hldsW --dyn-syms "$bin" >"$WORK/elf" 2>&1 || fail "readelf: $(head -3 "$WORK/elf")"
grep -q 'Type: *DYN' "$WORK/elf" || fail "not position-independent"
grep -q 'FLAGS.*BIND_NOW' "$WORK/elf" || fail "not bound at start (-z now)"
grep -q GNU_RELRO "$WORK/elf" || fail "no read-only relocations"
grep -Eq '__[a-z]+_chk@' "$WORK/elf" || fail "no fortified calls"

# The Debian package from the same rules.
(cd "$WORK" && cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/deb" >"$WORK/cpack.log" 2>&1) ||
    fail "cpack: $(cat "$WORK/cpack.log")"
deb=$(ls "$WORK"/deb/*.deb)
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' | sort >"$WORK/packaged"
diff "$WORK/installed" "$WORK/packaged" || fail "the package differs from what the install rules put in place"
[ "$(dpkg-deb -f "$deb" Package)" = plinkwell ] || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "no Qt dependency: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -f "$deb" Depends | grep -Eq '(^|, )qt6-qpa-plugins(,|$)' ||
    fail "no dependency on the Qt platform plugins: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -f "$deb" Recommends | grep -q qt6-wayland || fail "does not recommend Qt's Wayland plugin"
dpkg-deb -f "$deb" Maintainer | grep -Eq '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' || fail "maintainer: $(dpkg-deb -f "$deb" Maintainer)"
dpkg-deb -I "$deb" >/dev/null || fail "dpkg-deb -I"

# lintian: no error and no warning (notes and pedantic tags are not counted).
if command -v lintian >/dev/null; then
    rc=0
    lintian --tag-display-limit 0 "$deb" >"$WORK/lintian" 2>&1 || rc=$?
    [ "$rc" -le 1 ] || fail "lintian did not run ($rc): $(cat "$WORK/lintian")"
    ! grep -E '^[EW]: ' "$WORK/lintian" || fail "lintian: $(grep -E '^[EW]: ' "$WORK/lintian")"
else
    fail "lintian is not installed (scripts/bootstrap installs it)"
fi

# What apt would install for it without recommends is resolvable here, and
# the player unpacked from the package answers without a display.
apt-get install -s --no-install-recommends "$deb" >"$WORK/apt" 2>&1 || fail "apt: $(cat "$WORK/apt")"
dpkg-deb -x "$deb" "$WORK/root"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$WORK/root/usr/bin/plinkwell" --version) ||
    fail "the packaged player does not answer --version"
[ "$version" = "plinkwell $(dpkg-deb -f "$deb" Version | sed 's/-[0-9]*$//')" ] || fail "--version: $version"
echo "install and package: ok"
