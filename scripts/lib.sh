# Shared steps of scripts/run and scripts/test: set-up, builds and the Wine
# test bed. Sourced, not run.

VEMO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

vlog() { printf '[%s] %s\n' "$(basename "$0")" "$*" >&2; }

# Installs packages and the cached third-party builds; sets DEPS_x86_64/DEPS_i686.
vemo_setup() {
    local out
    out=$("$VEMO_ROOT/scripts/setup")
    eval "$(printf '%s\n' "$out" | grep -E '^DEPS_(x86_64|i686)=')"
}

# vemo_build <arch> <tests ON|OFF> [ninja targets...]
vemo_build() {
    local arch=$1 tests=$2
    shift 2
    local dir=$VEMO_ROOT/build/$arch deps_var=DEPS_$arch
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$VEMO_ROOT" -B "$dir" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$VEMO_ROOT/cmake/mingw-$arch.cmake" \
            -DVEMO_DEPS="${!deps_var}" -DVEMO_TESTS="$tests" -DVEMO_WERROR=ON >/dev/null
    else
        cmake "$dir" -DVEMO_DEPS="${!deps_var}" >/dev/null
    fi
    # Progress lines are noise; warnings and errors are not.
    local rc=0
    ninja -C "$dir" "$@" >"$dir/ninja.log" 2>&1 || rc=$?
    grep -vE '^(\[[0-9]+/[0-9]+\] |ninja: (Entering|no work))' "$dir/ninja.log" >&2 || true
    return "$rc"
}

# The Wine environment of a build folder: own prefix, quiet, no Mono/Gecko
# prompts, a HOME whose ALSA default device writes the sound into a file.
vemo_wine_env() {
    local dir=$1
    export WINEPREFIX=$dir/wineprefix
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export HOME=$dir/home
    export VEMO_ALSA_FILE=$dir/home/sound.raw
    mkdir -p "$HOME"
    # The file is named by VEMO_ALSA_FILE as each program sees it, so a test
    # can have a sink of its own. Wine's mixer writes 32-bit float stereo at
    # 48 kHz, and the file starts anew whenever a program opens the device.
    cat >"$HOME/.asoundrc" <<EOF
pcm.!default {
    type file
    slave.pcm "null"
    file {
        @func getenv
        vars [ VEMO_ALSA_FILE ]
        default "$VEMO_ALSA_FILE"
    }
    format "raw"
}
EOF
}

# Makes the prefix once: a virtual desktop (so refresh rate, display modes and
# full-screen devices behave like a real monitor) and Japanese fonts for GDI.
# The stamp's number rises whenever the steps change, so older prefixes get
# them too.
vemo_wine_prefix() {
    [ -f "$WINEPREFIX/.vemo-ready-2" ] && return 0
    vlog "preparing the Wine prefix $WINEPREFIX"
    "$WINE" wineboot -i >/dev/null 2>&1
    "$WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    "$WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1920x1440 /f \
        >/dev/null 2>&1
    # The game asks GDI for its Japanese faces by name; the IPA fonts stand in.
    # A UTF-16 .reg file keeps the names intact whatever the locale.
    local reg=$WINEPREFIX/vemo-fonts.reg
    {
        printf '\xff\xfe'
        printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
            '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
            '"ＭＳ ゴシック"="IPAGothic"' '"ＭＳ 明朝"="IPAMincho"' | iconv -f UTF-8 -t UTF-16LE
    } >"$reg"
    "$WINE" regedit /S "$reg" >/dev/null 2>&1
    "$WINESERVER" -w
    rm -f "$WINEPREFIX/.vemo-ready"
    touch "$WINEPREFIX/.vemo-ready-2"
}

VEMO_XVFB_PID=""
# Starts a private X display (Xvfb picks a free number) and exports DISPLAY.
vemo_start_xvfb() {
    local fifo n=""
    fifo=$(mktemp -u /tmp/vemo-xvfb.XXXXXX)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1920x1440x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    VEMO_XVFB_PID=$!
    read -r -t 20 n <"$fifo" || true
    rm -f "$fifo"
    if [ -z "$n" ]; then
        vlog "Xvfb did not start"
        return 1
    fi
    export DISPLAY=":$n"
}

# One persistent wine server for the run, and Wine's background services
# started with their output detached (otherwise they keep ctest's pipes open).
vemo_start_wine() {
    "$WINESERVER" -p
    "$WINE" cmd /c exit </dev/null >/dev/null 2>&1
}

vemo_stop_wine() {
    "$WINESERVER" -k >/dev/null 2>&1 || true
    if [ -n "$VEMO_XVFB_PID" ]; then
        kill "$VEMO_XVFB_PID" 2>/dev/null || true
        wait "$VEMO_XVFB_PID" 2>/dev/null || true
        VEMO_XVFB_PID=""
    fi
}
