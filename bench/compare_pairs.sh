#!/usr/bin/env bash
# Whole runs of vesk beside `blastn -task blastn` on the bacterial genome pairs, one after the
# other in the same run, and a Markdown table of processor time (user + system), wall time and
# peak resident memory of each whole process, with the ratios vesk / blastn.
#
#   bench/compare_pairs.sh [pair...]      pairs: pylori coli cholerae contigs (default: all four)
#
#   pylori     H. pylori G27 against SJM180 (1.65 Mb each)
#   coli       E. coli DH1 against MG1655 (4.6 Mb each)
#   cholerae   V. cholerae H1 against O395 (two records each)
#   contigs    SJM180 as 183 contigs against G27
#
# vesk runs with its defaults (format 1) plus VESK_OPTIONS (for instance VESK_OPTIONS="--threads
# 1"); blastn with `-task blastn -outfmt 6 -query first -subject second`, which runs on one thread
# (blastn ignores -num_threads with -subject), so its wall time is also the single-thread figure
# that threaded work is measured against. TIMEOUT (seconds, default 1800, 0 for none) stops a run
# that takes longer; its cells then read "> N s". The outputs go to a temporary folder, kept
# when BENCH_KEEP=1.
#
# Needs the genomes of bench/fetch_genomes.sh (run first, it fetches them once into bench/work/),
# build/vesk (built with `make build` when missing), and the Debian packages ncbi-blast+, time
# and bc.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
work="$here/work"
# shellcheck source=bench/common.sh
source "$here/common.sh"

limit=${TIMEOUT:-1800}
vesk_options=${VESK_OPTIONS:-}
pairs=("$@")
[ ${#pairs[@]} -gt 0 ] || pairs=(pylori coli cholerae contigs)

for pair in "${pairs[@]}"; do pair_files "$pair" >/dev/null; done

"$here/fetch_genomes.sh"
prepare_run pairs blastn
out=$run_dir

echo "vesk options: ${vesk_options:-(defaults)}; $(machine_line)"
echo
echo "| pair | vesk cpu / wall / peak | blastn cpu / wall / peak | cpu ratio | wall ratio |"
echo "|---|---|---|---|---|"
for pair in "${pairs[@]}"; do
  IFS='|' read -r label first second < <(pair_files "$pair")
  # shellcheck disable=SC2086  # the options are words
  timed_run "$limit" "$out/$pair.vesk.out" "$out/$pair.vesk.err" \
    "$top/build/vesk" $vesk_options "$work/$first" "$work/$second"
  vesk_figures=$(run_figures) vesk_cpu=$run_cpu vesk_wall=$run_wall vesk_stopped=$run_timed_out
  vesk_split="user $run_user s, system $run_sys s"
  timed_run "$limit" "$out/$pair.blastn.out" "$out/$pair.blastn.err" \
    blastn -task blastn -query "$work/$first" -subject "$work/$second" -outfmt 6
  printf '| %s | %s | %s | %s | %s |\n' "$label" "$vesk_figures" "$(run_figures)" \
    "$(cpu_ratio "$vesk_cpu" "$run_cpu" "$vesk_stopped" "$run_timed_out")" "$(cpu_ratio "$vesk_wall" "$run_wall" "$vesk_stopped" "$run_timed_out")"
  echo "$pair: vesk $(grep -c '^\*(' "$out/$pair.vesk.out" || true) alignments ($vesk_split), blastn $(wc -l <"$out/$pair.blastn.out") hits" >&2
done
