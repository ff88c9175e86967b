#!/usr/bin/env bash
# vesk with --threads N for several N on the bacterial genome pairs, beside one single-threaded
# `blastn -task blastn` run of each pair in the same run, as one Markdown table: wall time,
# processor time (user + system), peak resident memory, the processor time the report's
# cpu-time lines add up to, and the wall time over blastn's.
#
#   bench/threads.sh [pair...]      pairs as for compare_pairs.sh (default: coli contigs)
#
# THREADS lists the values of N (default "1 2 4 8 15"); TIMEOUT (seconds, default 1800) stops a
# run. Every run's standard output must have the same SHA-256 as the first one of its pair; a
# run that differs is marked "DIFFERENT OUTPUT". Needs the genomes of bench/fetch_genomes.sh,
# build/vesk, and the Debian packages ncbi-blast+, time and bc.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
work="$here/work"
# shellcheck source=bench/common.sh
source "$here/common.sh"

limit=${TIMEOUT:-1800}
read -r -a thread_counts <<<"${THREADS:-1 2 4 8 15}"
pairs=("$@")
[ ${#pairs[@]} -gt 0 ] || pairs=(coli contigs)

for pair in "${pairs[@]}"; do pair_files "$pair" >/dev/null; done

"$here/fetch_genomes.sh"
prepare_run threads blastn
out=$run_dir

# The four cpu-time lines of the report's first block, summed.
reported_cpu() {
  grep -m 4 'cpu-time =' "$1" | sed 's/.*total: *\([0-9.]*\)s.*/\1/' | paste -sd+ | bc
}

echo "$(machine_line)"
echo
echo "| pair | program | wall | processor | peak memory | report's cpu-time lines | wall / blastn's |"
echo "|---|---|---|---|---|---|---|"
for pair in "${pairs[@]}"; do
  IFS='|' read -r label first second < <(pair_files "$pair")
  timed_run "$limit" "$out/$pair.blastn.out" "$out/$pair.blastn.err" \
    blastn -task blastn -query "$work/$first" -subject "$work/$second" -outfmt 6
  blastn_wall=$run_wall blastn_stopped=$run_timed_out
  printf '| %s | blastn -task blastn | %.1f s | %s | %.0f MiB | | |\n' "$label" "$run_wall" "$(run_cpu_text)" "$run_peak_mib"
  expected=
  for n in "${thread_counts[@]}"; do
    timed_run "$limit" "$out/$pair.$n.out" "$out/$pair.$n.err" \
      "$top/build/vesk" --threads "$n" "$work/$first" "$work/$second"
    digest=$(sha256sum <"$out/$pair.$n.out" | cut -d' ' -f1)
    [ -n "$expected" ] || expected=$digest
    note=
    [ "$digest" = "$expected" ] || note=" DIFFERENT OUTPUT"
    printf '| %s | vesk --threads %s%s | %.1f s | %s | %.0f MiB | %s s | %s |\n' "$label" "$n" "$note" "$run_wall" \
      "$(run_cpu_text)" "$run_peak_mib" "$(reported_cpu "$out/$pair.$n.err")" \
      "$(cpu_ratio "$run_wall" "$blastn_wall" "$run_timed_out" "$blastn_stopped")"
  done
done
