#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks that CHANGELOG.md, the Debian changelog made from it, the AppStream metadata and the icons
# agree with the project's version and with what their readers accept.
# Usage: release_files_test.sh SOURCE_DIR VERSION [CMAKE_COMMAND]
set -eu
src=$1
version=$2
cmake=${3:-cmake}
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

newest=$(sed -n 's/^## \[\([^]]*\)\].*/\1/p' "$src/CHANGELOG.md" | head -n 1)
[ "$newest" = "$version" ] || fail "CHANGELOG.md's newest entry is '$newest', the project is $version"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestro-release.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/debian"
"$src/scripts/changelog-to-debian" "$src/CHANGELOG.md" kestro-pro-tool \
    "KestroProTool developers <kestro-pro-tool@example.org>" >"$tmp/debian/changelog" ||
    fail "changelog-to-debian failed"
if command -v dpkg-parsechangelog >/dev/null; then
    parsed=$(cd "$tmp" && dpkg-parsechangelog -S Version 2>"$tmp/parse.log") || true
    [ "$parsed" = "$version" ] ||
        fail "the Debian changelog's version is '$parsed': $(cat "$tmp/parse.log")"
    entries=$(cd "$tmp" && dpkg-parsechangelog --all -S Version | wc -l)
    sections=$(grep -c '^## \[' "$src/CHANGELOG.md")
    [ "$entries" -eq "$sections" ] || fail "$sections releases in CHANGELOG.md, $entries in the Debian changelog"
fi
long=$(awk 'length > 80 && !/^ -- /' "$tmp/debian/changelog")
[ -z "$long" ] || fail "Debian changelog lines over 80 columns: $long"
grep -q '^  \* ' "$tmp/debian/changelog" || fail "the Debian changelog has no entries"

metainfo=$src/res/org.kestro.kestroprotool.metainfo.xml
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
[ "$release" = "$version" ] || fail "the metainfo's newest release is '$release', the project is $version"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$metainfo" >"$tmp/appstream.log" 2>&1 ||
        fail "appstreamcli validate: $(cat "$tmp/appstream.log")"
    # With the screenshots a distributor's address adds (not fetched: --no-net).
    "$cmake" -DIN="$metainfo" -DOUT="$tmp/with-screenshots.xml" -DURL=https://screenshots.invalid/kestro \
        -P "$src/cmake/MetainfoScreenshots.cmake" || fail "the screenshots could not be added"
    grep -q '<image type="source">https://screenshots.invalid/kestro/main-window-eng.png</image>' \
        "$tmp/with-screenshots.xml" || fail "no screenshot in the metadata made with an address"
    appstreamcli validate --no-net "$tmp/with-screenshots.xml" >"$tmp/appstream.log" 2>&1 ||
        fail "appstreamcli validate, with screenshots: $(cat "$tmp/appstream.log")"
else
    fail "appstreamcli is not installed (scripts/setup installs it)"
fi
# One main category, so that menus list the program once; hints count as failures.
if command -v desktop-file-validate >/dev/null; then
    checked=$(desktop-file-validate "$src/res/kestro-tool.desktop" 2>&1) ||
        fail "desktop-file-validate: $checked"
    [ -z "$checked" ] || fail "desktop-file-validate: $checked"
else
    fail "desktop-file-validate is not installed (scripts/setup installs desktop-file-utils)"
fi

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in 48 64 128 256; do
    png=$src/res/icons/kestro-tool-$size.png
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }')
    [ "$dims" = "${size}x$size" ] || fail "$png is $dims"
done
grep -q '<svg' "$src/res/icons/kestro-tool.svg" || fail "the scalable icon is not SVG"

if [ "$failures" -ne 0 ]; then
    echo "$failures release file checks failed"
    exit 1
fi
echo "release files: fine"
