#!/usr/bin/env bash
# A multi-record first file searched whole and in parts (--chunks, --format shard, then
# --merge), as the workflow's mode shards does: processor time, wall time and peak memory of
# the single run, of all the parts run side by side, and of the merge, and whether the merged
# output is the single run's, byte for byte. A Markdown table.
#
#   bench/parts.sh [parts...]     how many parts (default: 2 4 8), run at most PARALLEL at a
#                                 time (default 4)
#
# The pair is the SJM180 contigs (183 records) against G27 from fetch_genomes.sh, vesk -d 2
# plus VESK_OPTIONS. The ranges come from workflow/lib/vesk_workflow.py, as in the workflow.
# Needs build/vesk, /usr/bin/python3 and the Debian packages time and bc.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
# shellcheck source=bench/common.sh
source "$here/common.sh"

parallel=${PARALLEL:-4}
vesk_options=${VESK_OPTIONS:-}
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(2 4 8)
"$here/fetch_genomes.sh"
prepare_run parts xargs
dir=$run_dir
first="$here/work/SJM180_contigs.fasta"
second="$here/work/G27.fasta"
vesk="$top/build/vesk"

# shellcheck disable=SC2086
timed_run 0 "$dir/single.out" "$dir/single.err" "$vesk" $vesk_options -d 2 "$first" "$second"
single_figures=$(run_figures)
single_digest=$(sha256sum <"$dir/single.out" | cut -d' ' -f1)

echo "$(machine_line); SJM180 contigs (183 records) against G27, -d 2 ${vesk_options}"
echo
echo "| run | cpu / wall / peak | merge: cpu / wall / peak | same bytes |"
echo "|---|---|---|---|"
echo "| single run | $single_figures | | |"
for count in "${counts[@]}"; do
  ranges=$(cd "$top/workflow/lib" && /usr/bin/python3 -B -c "
import vesk_workflow as w
lengths = [n for _, n in w.record_lengths('$first')]
print(' '.join(f'{a}-{b}' for a, b in w.balanced_ranges(lengths, $count)))")
  merges=()
  for range in $ranges; do merges+=(--merge "$dir/part_$range.shard"); done
  # shellcheck disable=SC2086
  timed_run 0 /dev/null "$dir/parts.err" bash -c "printf '%s\n' $ranges | xargs -P $parallel -I{} \
    '$vesk' --quiet $vesk_options --chunks {} --format shard -o '$dir/part_{}.shard' '$first' '$second'"
  parts_figures=$(run_figures)
  # shellcheck disable=SC2086
  timed_run 0 "$dir/merged.out" "$dir/merge.err" "$vesk" "${merges[@]}" $vesk_options -d 2 "$first" "$second"
  same=no
  [ "$(sha256sum <"$dir/merged.out" | cut -d' ' -f1)" = "$single_digest" ] && same=yes
  echo "| $count parts ($(echo "$ranges" | wc -w) ranges, $parallel at a time) | $parts_figures | $(run_figures) | $same |"
done
