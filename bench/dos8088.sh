#!/usr/bin/env bash
# The 8086 edition of TEPSAL.COM on the emulated 8088 at 4.77 MHz
# (dos/8088/run-8088): the emulator's time to encode and to decode 1 MiB,
# from the load to the exit, the processor's alone (the harness serves INT 21h
# between two instructions, in no emulated time). The emulated time is the
# same on every run of the same input, so one run of each is its figure; each
# result is checked against the native tepsal. A plain copy of the same file,
# in blocks of 1000 bytes by the probe of the harness's test, is the floor
# the DOS calls and the move of the bytes would cost any program.
#   bench/dos8088.sh [TEPSAL.COM] [NATIVE_TEPSAL] [MIB]
set -euo pipefail
cd "$(dirname "$0")/.."
com=$(realpath "${1:-build-dos/TEPSAL.COM}")
tepsal=$(realpath "${2:-build/tepsal}")
mib=${3:-1}
run=$PWD/dos/8088/run-8088
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c=$work/c
mkdir -p "$c"
head -c $((mib * 1048576)) /dev/urandom > "$c/DATA.BIN"
nasm -f bin -o "$work/PROBE.COM" dos/8088/tests/probe.asm

timed() { # what, then run-8088's arguments: the emulated seconds
    local what=$1 status=0
    shift
    "$run" -l 900 -C "$c" -o "$work/out" -e "$work/screen" -t "$work/seconds" "$@" ||
        status=$?
    [ "$status" = 0 ] ||
        { echo "dos8088: $what ended with $status: $(cat "$work/out" "$work/screen")" >&2; exit 1; }
    cat "$work/seconds"
}
copy=$(timed "the copy" "$work/PROBE.COM" c DATA.BIN COPY.BIN)
encode=$(timed "the encoding" "$com" -s DATA.BIN DATA.TXT)
decode=$(timed "the decoding" "$com" -b DATA.TXT BACK.BIN)
cmp -s "$c/DATA.BIN" "$c/BACK.BIN" || { echo "dos8088: the decoded file differs" >&2; exit 1; }
"$tepsal" -b "$c/DATA.TXT" "$work/native.bin" && cmp -s "$c/DATA.BIN" "$work/native.bin" ||
    { echo "dos8088: the text does not decode natively" >&2; exit 1; }
printf '%-28s %10s\n' "8088 at 4.77 MHz, $mib MiB" "seconds"
printf '%-28s %10.2f\n' "copy (1000-byte blocks)" "$copy" "encode (-s)" "$encode" \
    "decode (-b)" "$decode"
