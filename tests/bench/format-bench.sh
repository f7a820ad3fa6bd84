#!/usr/bin/env bash
# Formats a 1 GiB medium through the simulated SCSI path on Windows XP and times mkfs.fat
# on an image of the same size in the same run; prints both medians and their ratio.
#   tests/bench/format-bench.sh   (after tools/test has built the benchmark)
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/wine-env
runs=5
ours="$(TESSARY_OWN_PREFIX=1 tools/wine-run --windows winxp \
        "$TESSARY_BUILD/tests/bench/format_bench.exe" | tr -d '\r')"
echo "$ours" | grep -v '^median'
our_median="$(echo "$ours" | sed -n 's/^median //p')"
[ -n "$our_median" ] || { echo "the formatter did not finish" >&2; exit 1; }

image="$(mktemp)"
trap 'rm -f "$image"' EXIT
times=()
for run in $(seq "$runs"); do
    rm -f "$image"
    truncate -s 1G "$image"
    start=$(date +%s%N)
    mkfs.fat -F 16 -n BENCH "$image" >/dev/null
    end=$(date +%s%N)
    times+=("$(awk -v ns=$((end - start)) 'BEGIN { printf "%.1f", ns / 1e6 }')")
    echo "mkfs.fat run $run: ${times[-1]} ms"
done
mkfs_median="$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")"
echo "formatter median: $our_median ms (the format call in the benchmark's process, 16 simulated commands)"
echo "mkfs.fat median: $mkfs_median ms (the whole process: fork, exec and exit included)"
awk -v a="$our_median" -v b="$mkfs_median" 'BEGIN { printf "ratio formatter / mkfs.fat: %.1f\n", a / b }'
