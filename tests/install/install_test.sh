#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix, makes that prefix read-only as a packaged program's
# folder is, and runs both programs from it: they must work without the build tree and keep
# their settings, logs and recordings in the XDG folders.
# Usage: install_test.sh BUILD_DIR CMAKE_COMMAND LIBDIR BINDIR [SANITIZERS]
set -eu
build=$1
cmake=$2
libdir=$3
bindir=$4
case ${5:-} in
*thread*)
    # A whole window run reports Qt's own thread-pool hand-overs, which an uninstrumented Qt
    # cannot show as ordered; the thread tests cover our code with their suppressions.
    echo "install test: skipped under ThreadSanitizer"
    exit 77
    ;;
esac

fail() {
    echo "install test: $*" >&2
    exit 1
}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestro-install.XXXXXX")
cleanup() {
    chmod -R u+w "$tmp" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

prefix=$tmp/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }

for file in "$bindir/kestro-tool" "$bindir/kestro-cli" "$libdir/libkestro_imaging.so" \
    include/kestro/kestro_imaging.h include/kestro/kestro_imaging_qt.h \
    share/applications/kestro-tool.desktop share/icons/hicolor/256x256/apps/kestro-tool.png \
    share/man/man1/kestro-cli.1.gz share/man/man1/kestro-tool.1.gz \
    share/bash-completion/completions/kestro-cli share/zsh/vendor-completions/_kestro-cli \
    share/icons/hicolor/48x48/apps/kestro-tool.png share/icons/hicolor/scalable/apps/kestro-tool.svg \
    share/metainfo/org.kestro.kestroprotool.metainfo.xml "$libdir/pkgconfig/kestro-imaging.pc" \
    "$libdir/cmake/KestroImaging/KestroImagingConfig.cmake"; do
    [ -e "$prefix/$file" ] || fail "$file is not installed"
done
grep -q '^Exec=kestro-tool' "$prefix/share/applications/kestro-tool.desktop" ||
    fail "the desktop entry does not start kestro-tool"
gzip -dc "$prefix/share/man/man1/kestro-cli.1.gz" | grep -q '^\.SH EXIT STATUS' ||
    fail "the kestro-cli man page is not readable"

# A C program builds against the installed header and library alone and runs.
cc=${CC:-cc}
sanitize=
[ -n "${5:-}" ] && sanitize="-fsanitize=$5"
if command -v "$cc" >/dev/null; then
    # shellcheck disable=SC2086 # sanitize is one flag or none
    "$cc" -std=c99 $sanitize -I "$prefix/include/kestro" \
        "$(dirname "$0")/../imaging/c_api_test.c" -o "$tmp/c_api" \
        -L "$prefix/$libdir" -lkestro_imaging -Wl,-rpath,"$prefix/$libdir" \
        >"$tmp/cc.log" 2>&1 || { cat "$tmp/cc.log" >&2; fail "C program does not build against the installed files"; }
    QT_QPA_PLATFORM=offscreen "$tmp/c_api" >"$tmp/c_api.log" 2>&1 ||
        { cat "$tmp/c_api.log" >&2; fail "C program against the installed library failed"; }
    # Text drawing from C needs nothing but Gdiplus_Init: no display, whatever the environment.
    # shellcheck disable=SC2086
    "$cc" -std=c99 $sanitize -I "$prefix/include/kestro" \
        "$(dirname "$0")/../imaging/c_text_test.c" -o "$tmp/c_text" \
        -L "$prefix/$libdir" -lkestro_imaging -Wl,-rpath,"$prefix/$libdir" \
        >"$tmp/cc.log" 2>&1 || { cat "$tmp/cc.log" >&2; fail "C text program does not build against the installed files"; }
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$tmp/c_text" >"$tmp/c_text.log" 2>&1 ||
        { cat "$tmp/c_text.log" >&2; fail "C text program against the installed library failed"; }
fi

# Other programs find the library through its pkg-config file and its CMake package, and run.
if command -v "$cc" >/dev/null && command -v pkg-config >/dev/null; then
    flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs kestro-imaging) ||
        fail "pkg-config does not find kestro-imaging in the installed files"
    # shellcheck disable=SC2086 # flags and sanitize are lists of words
    "$cc" -std=c99 $sanitize "$(dirname "$0")/../imaging/c_api_test.c" -o "$tmp/c_api_pc" $flags \
        -Wl,-rpath,"$prefix/$libdir" >"$tmp/cc_pc.log" 2>&1 ||
        { cat "$tmp/cc_pc.log" >&2; fail "a program does not build with pkg-config's flags"; }
    QT_QPA_PLATFORM=offscreen "$tmp/c_api_pc" >"$tmp/c_api_pc.log" 2>&1 ||
        { cat "$tmp/c_api_pc.log" >&2; fail "the program built with pkg-config's flags failed"; }
    # The flags are the plain form: the include folder itself, no path through the .pc's folder.
    case $flags in
    *"-I$prefix/include/kestro "*) ;;
    *) fail "pkg-config's flags are not -I$prefix/include/kestro: $flags" ;;
    esac
    # A program that includes X11's headers first (they declare Font and Region) builds too.
    # shellcheck disable=SC2086
    "$cc" -std=c99 $sanitize "$(dirname "$0")/../imaging/c_x11_test.c" -o "$tmp/c_x11_pc" $flags \
        -Wl,-rpath,"$prefix/$libdir" >"$tmp/cc_x11.log" 2>&1 ||
        { cat "$tmp/cc_x11.log" >&2; fail "a program that includes X11 first does not build"; }
    QT_QPA_PLATFORM=offscreen "$tmp/c_x11_pc" >"$tmp/c_x11_pc.log" 2>&1 ||
        { cat "$tmp/c_x11_pc.log" >&2; fail "the program that includes X11 first failed"; }
fi
# A CMake project finds the package and its program runs: one in C and C++, and one in C alone,
# which must not need C++ (Qt's package configuration compiles C++) and gets nothing along to link.
consumer() { # name, project languages
    mkdir -p "$tmp/$1-src"
    cp "$(dirname "$0")/../imaging/c_api_test.c" "$tmp/$1-src/"
    cat >"$tmp/$1-src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(kestro_imaging_consumer $2)
find_package(KestroImaging 1.1 REQUIRED)
add_executable(consumer c_api_test.c)
target_link_libraries(consumer PRIVATE Kestro::kestro_imaging)
get_target_property(brought Kestro::kestro_imaging INTERFACE_LINK_LIBRARIES)
if(brought)
  message(FATAL_ERROR "Kestro::kestro_imaging brings along: \${brought}")
endif()
CMAKE
    "$cmake" -S "$tmp/$1-src" -B "$tmp/$1" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
        -DCMAKE_BUILD_RPATH="$prefix/$libdir" >"$tmp/$1.log" 2>&1 &&
        "$cmake" --build "$tmp/$1" >>"$tmp/$1.log" 2>&1 ||
        { cat "$tmp/$1.log" >&2; fail "a $2 project does not build with find_package(KestroImaging)"; }
    QT_QPA_PLATFORM=offscreen "$tmp/$1/consumer" >"$tmp/$1_run.log" 2>&1 ||
        { cat "$tmp/$1_run.log" >&2; fail "the $2 project's program failed"; }
}
consumer consumer "C CXX"
consumer c-consumer C

# The programs run as a user who cannot write the prefix. Root writes anywhere, so as root they
# run as nobody instead.
home=$tmp/home
mkdir -p "$home/config" "$home/data" "$home/state" "$home/cache" "$home/runtime" "$home/work"
chmod -R a-w "$prefix"
as_user=
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || { echo "install test: setpriv is missing, cannot drop root"; exit 77; }
    chmod 755 "$tmp"
    chown -R nobody "$home"
    as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi
chmod 700 "$home/runtime"

# A clean environment, so that neither the build tree nor the tester's own folders are used.
run_installed() {
    $as_user env -i HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
        XDG_STATE_HOME="$home/state" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen \
        ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
        LSAN_OPTIONS="${LSAN_OPTIONS:-}" TSAN_OPTIONS="${TSAN_OPTIONS:-}" "$@"
}

run_installed "$prefix/$bindir/kestro-cli" --help >"$tmp/help.txt" ||
    fail "kestro-cli --help failed"
grep -q 'decode' "$tmp/help.txt" || fail "kestro-cli --help does not list decode"

# Two basic reports: a moving target at 123 cm, then a motionless one at 200 cm.
printf '\364\363\362\361\013\000\002\252\001\173\000\055\000\000\000\125\000\370\367\366\365' \
    >"$tmp/two.dat"
printf '\364\363\362\361\013\000\002\252\002\000\000\000\310\000\036\125\000\370\367\366\365' \
    >>"$tmp/two.dat"
cat >"$tmp/expected.jsonl" <<'JSON'
{"type":"basic","state":1,"moving_distance":123,"moving_energy":45,"motionless_distance":0,"motionless_energy":0}
{"type":"basic","state":2,"moving_distance":0,"moving_energy":0,"motionless_distance":200,"motionless_energy":30}
JSON
chmod a+r "$tmp/two.dat"
run_installed "$prefix/$bindir/kestro-cli" decode "$tmp/two.dat" >"$tmp/decoded.jsonl" ||
    fail "kestro-cli decode failed"
cmp -s "$tmp/expected.jsonl" "$tmp/decoded.jsonl" ||
    { diff "$tmp/expected.jsonl" "$tmp/decoded.jsonl" >&2 || true; fail "kestro-cli decode printed other reports"; }

# The window, streaming from its own simulated module, photographs itself and quits.
shot=$home/work/window.png
(cd "$home/work" && run_installed "$prefix/$bindir/kestro-tool" --demo \
    --screenshot "$shot" --screenshot-delay 500) >"$tmp/tool.log" 2>&1 ||
    { cat "$tmp/tool.log" >&2; fail "kestro-tool --screenshot failed"; }
[ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    { cat "$tmp/tool.log" >&2; fail "no PNG screenshot was written"; }

settings=$home/config/KestroProTool/appConfig.xml
[ -s "$settings" ] || fail "no settings in \$XDG_CONFIG_HOME/KestroProTool"
grep -q '<AppConfig' "$settings" || fail "the settings file holds no AppConfig element"
grep -q "SaveDataPath=\"$home/data/KestroProTool/SaveData\"" "$settings" ||
    fail "the record folder is not \$XDG_DATA_HOME/KestroProTool/SaveData"
[ -d "$home/data/KestroProTool/SaveData" ] || fail "no SaveData folder in \$XDG_DATA_HOME"
found_log=
for log in "$home"/state/KestroProTool/Log/KestroProTool_*.log; do
    [ -s "$log" ] && found_log=$log
done
[ -n "$found_log" ] || fail "no diagnostic log in \$XDG_STATE_HOME/KestroProTool/Log"
for stray in appConfig.xml Log SaveData; do
    [ ! -e "$prefix/$bindir/$stray" ] || fail "$stray was written beside the program"
done
echo "install test: installed layout, kestro-cli and kestro-tool from $prefix: fine"
