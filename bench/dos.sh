#!/usr/bin/env bash
# TEPSAL.COM's speed under DOSBox: encode and decode 1 MiB, each beside a
# copy of the same file through the same DOS calls in blocks of the same size
# (BENCH.COM), on cycles=max and on a fixed cycle count. Times are DOS's own
# clock (hundredths of a second, in steps of a 55 ms tick), so DOSBox's start
# is not in them; each step runs REPEAT times between two readings of the
# clock, and the best of ROUNDS is shown.
#   bench/dos.sh [DOS_BUILD_DIR] [ROUNDS] [FIXED_CYCLES] [REPEAT]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-dos}
rounds=${2:-3}
fixed=${3:-50000}
repeat=${4:-4}
[ -f "$build/TEPSAL.COM" ] && [ -f "$build/BENCH.COM" ] || {
    cmake -S . -B "$build" --toolchain cmake/dos.cmake > /dev/null
    cmake --build "$build" -j 6 > /dev/null
}
# The block sizes TEPSAL.COM reads in: bytes to encode, characters to decode.
encode_block=$(grep -Po 'encode_block = \K[0-9]+' converter/convert_dos.cpp)
decode_block=$(grep -Po 'decode_block = \K[0-9]+' converter/convert_dos.cpp)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() { # cycles-setting
    local dir=$work/$1
    mkdir -p "$dir/c"
    cp "$build/TEPSAL.COM" "$build/BENCH.COM" "$dir/c"/
    head -c 1048576 /dev/urandom > "$dir/c/DATA.BIN"
    {
        times() { for ((i = 0; i < repeat; ++i)); do printf '%s\r\n' "$1"; done; }
        for ((r = 0; r < rounds; ++r)); do
            printf 'BENCH CLOCK >>T.TXT\r\n'
            times "BENCH COPY DATA.BIN COPY.BIN $encode_block"
            printf 'BENCH CLOCK >>T.TXT\r\n'
            times 'TEPSAL -s DATA.BIN DATA.TXT'
            printf 'BENCH CLOCK >>T.TXT\r\n'
            times "BENCH COPY DATA.TXT COPY.TXT $decode_block"
            printf 'BENCH CLOCK >>T.TXT\r\n'
            times 'TEPSAL -b DATA.TXT DATA.BAK'
            printf 'BENCH CLOCK >>T.TXT\r\n'
        done
    } > "$dir/c/RUN.BAT"
    printf '[dosbox]\nmemsize=16\n[cpu]\ncore=dynamic\ncycles=%s\n[mixer]\nnosound=true\n' "$1" \
        > "$dir/dosbox.conf"
    printf '[autoexec]\nmount c "%s"\nc:\ncall RUN.BAT\nexit\n' "$dir/c" >> "$dir/dosbox.conf"
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=$dir \
        timeout 600 dosbox -conf "$dir/dosbox.conf" < /dev/null > /dev/null 2>&1
    cmp -s "$dir/c/DATA.BIN" "$dir/c/DATA.BAK" || { echo "dos.sh: the round trip failed"; exit 1; }
    local text
    text=$(stat -c %s "$dir/c/DATA.TXT")
    # Each round: copy, encode, copy of the text, decode; the best of each.
    tr -d '\r' < "$dir/c/T.TXT" |
        awk -v rounds="$rounds" -v repeat="$repeat" -v text="$text" -v cycles="$1" '
        { t[NR] = $1 }
        END {
            split("copy-1MiB encode copy-text decode", what, " ")
            for (r = 0; r < rounds; ++r)
                for (i = 1; i <= 4; ++i) {
                    d = t[r * 5 + i + 1] - t[r * 5 + i]
                    if (d < 0) d += 8640000
                    if (r == 0 || d < best[i]) best[i] = d
                }
            kib[1] = kib[2] = 1024 * repeat; kib[3] = kib[4] = text / 1024 * repeat
            for (i = 1; i <= 4; ++i) if (best[i] < 1) best[i] = 1
            printf "cycles=%s: encode %.0f KB/s, copy %.0f KB/s, ratio %.2f; ", cycles,
                kib[2] / (best[2] / 100), kib[1] / (best[1] / 100), best[1] / best[2]
            printf "decode %.0f KB/s (of text), copy %.0f KB/s, ratio %.2f\n",
                kib[4] / (best[4] / 100), kib[3] / (best[3] / 100), best[3] / best[4]
        }'
}
run max
run "fixed $fixed"
