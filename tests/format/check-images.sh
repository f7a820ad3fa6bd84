#!/usr/bin/env bash
# Judges every image that a format test left, with the standard tools that read FAT:
# sfdisk must show the one partition where the manifest says, fsck.fat must find nothing
# to mend, mdir and minfo must read the volume and its label.
set -u
# Arguments: the folder, then the manifests (one line per image: name, partition start,
# sector count, label or -) that must be there.
folder="$1"
shift
failed=0
fail() { echo "FAIL $1: $2"; failed=1; }
for manifest in "$@"; do
    [ -s "$folder/$manifest" ] || { echo "no images listed in $folder/$manifest"; exit 1; }
done
while read -r name start count label; do
    image="$folder/$name.img" volume="$folder/$name.vol"
    table="$(sfdisk -d "$image" 2>&1)" || fail "$name" "sfdisk: $table"
    echo "$table" | grep -Eq "start= *$start, size= *$count," ||
        fail "$name" "sfdisk shows no partition at $start of $count sectors: $table"
    report="$(fsck.fat -n "$volume" 2>&1)" || fail "$name" "fsck.fat: $report"
    listing="$(mdir -i "$volume" :: 2>&1)" || fail "$name" "mdir: $listing"
    expected="is $label"
    [ "$label" != "-" ] || expected="has no label"
    echo "$listing" | grep -q "Volume in drive : $expected" ||
        fail "$name" "mdir does not show the label $label: $listing"
    info="$(minfo -i "$volume" :: 2>&1)" || fail "$name" "minfo: $info"
    echo "ok $name ($count sectors)"
done < <(for manifest in "$@"; do cat "$folder/$manifest"; done)
exit $failed
