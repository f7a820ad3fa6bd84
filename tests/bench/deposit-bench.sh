#!/usr/bin/env bash
# Partitions and formats a 1 GiB device end to end through the library on Windows XP
# (simulated Stashdrive), and in the same run times mkfs.fat on images of the same two area
# sizes; prints the first partitioning of the new device, the median of the later ones, the
# median of mkfs.fat and the ratio of the medians.
#   tests/bench/deposit-bench.sh   (after tools/test has built the benchmark)
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/wine-env
runs=5
ours="$(TESSARY_OWN_PREFIX=1 tools/wine-run --windows winxp \
        "$TESSARY_BUILD/tests/bench/deposit_bench.exe" | tr -d '\r' |
        grep -v 'page [0-9]*, result')"
echo "$ours" | grep -v '^median\|^areas\|^first'
our_first="$(echo "$ours" | sed -n 's/^first //p')"
our_median="$(echo "$ours" | sed -n 's/^median //p')"
[ -n "$our_median" ] || { echo "the partitioning did not finish" >&2; exit 1; }
read -r public_sectors secure_sectors < <(echo "$ours" | sed -n 's/^areas //p')
echo "areas: public $public_sectors sectors, secure $secure_sectors sectors"

public="$(mktemp)" secure="$(mktemp)"
trap 'rm -f "$public" "$secure"' EXIT
times=()
for run in $(seq "$runs"); do
    rm -f "$public" "$secure"
    truncate -s $((public_sectors * 512)) "$public"
    truncate -s $((secure_sectors * 512)) "$secure"
    start=$(date +%s%N)
    mkfs.fat -F 16 -n SECURE "$secure" >/dev/null
    mkfs.fat -F 16 -n PUBLIC "$public" >/dev/null
    end=$(date +%s%N)
    times+=("$(awk -v ns=$((end - start)) 'BEGIN { printf "%.1f", ns / 1e6 }')")
    echo "mkfs.fat (both areas) run $run: ${times[-1]} ms"
done
mkfs_median="$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")"
echo "first partition and format, on the new device: $our_first ms"
echo "later partition and format median ($((runs)) runs on the device it left): $our_median ms"
echo "mkfs.fat median: $mkfs_median ms"
awk -v a="$our_median" -v b="$mkfs_median" 'BEGIN { printf "ratio ours / mkfs.fat: %.1f\n", a / b }'
