#!/usr/bin/env bash
# How much of a set of distant homologies each setting finds: for each percent identity from 60
# to 95 in steps of 5, bench/plant_homologs.py plants SEGMENTS homologous segments (default
# 400, 100 to 2000 letters, both strands, small indels) in unrelated random sequence, and each
# program compares the two files:
#
#   vesk default                    -d 2
#   vesk sensitive                  -d 2 -m 35 -a 10
#   vesk most sensitive             -d 2 -m 35 -a 10 -p "##-#@-##@##,###--#-#--#-##"
#   blastn -task blastn             -query first -subject second -outfmt 6
#   lastz                           first second --format=general
#
# bench/score_recovery.py counts the planted segments each one recovers and its false positives
# (alignments on no planted segment; see that script for the exact rules). Prints a Markdown
# table of the recovered percentage with the false positives in parentheses, the same table for
# the alignments of E-value <= 0.1 alone (filtered from the same outputs; lastz gives no
# E-value), then the processor time (user + system) of each program over all the identities.
#
#   bench/sensitivity.sh
#
# SEGMENTS sets the segments per identity, IDENTITIES the list (default "60 65 70 75 80 85 90 95"),
# VESK_OPTIONS adds options to every vesk run. The data of identity N is seeded with 1000 + N, so
# every run sees the same files. Inputs and outputs go to a temporary folder, kept when
# BENCH_KEEP=1. About two minutes with the defaults.
#
# Needs build/vesk (built with `make build` when missing), /usr/bin/python3 and the Debian
# packages ncbi-blast+, lastz, time and bc.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
# shellcheck source=bench/common.sh
source "$here/common.sh"

segments=${SEGMENTS:-400}
identities=${IDENTITIES:-60 65 70 75 80 85 90 95}
vesk_options=${VESK_OPTIONS:-}
sensitive_options=(-m 35 -a 10)
lighter_seeds="##-#@-##@##,###--#-#--#-##"

prepare_run sensitivity blastn lastz
dir=$run_dir

labels=("vesk default" "vesk ${sensitive_options[*]}" "vesk ${sensitive_options[*]} -p \"$lighter_seeds\"" "blastn -task blastn" "lastz")
declare -a total_cpu=(0 0 0 0 0)

run_program() {  # index, prefix of the data files, output file
  local first=$2.first.fasta second=$2.second.fasta
  # shellcheck disable=SC2086  # the options are words
  case $1 in
    0) timed_run 0 "$3" "$3.err" "$top/build/vesk" -d 2 $vesk_options "$first" "$second" ;;
    1) timed_run 0 "$3" "$3.err" "$top/build/vesk" -d 2 $vesk_options "${sensitive_options[@]}" "$first" "$second" ;;
    2) timed_run 0 "$3" "$3.err" "$top/build/vesk" -d 2 $vesk_options "${sensitive_options[@]}" -p "$lighter_seeds" "$first" "$second" ;;
    3) timed_run 0 "$3" "$3.err" blastn -task blastn -query "$first" -subject "$second" -outfmt 6 ;;
    4) timed_run 0 "$3" "$3.err" lastz "$first" "$second" --format=general ;;
  esac
}

strict_evalue=0.1
cell() {  # scorer arguments -> "recovered% (false positives)"
  local recovered planted false_positives
  read -r recovered planted false_positives _ < <(/usr/bin/python3 -B "$here/score_recovery.py" "$@")
  printf '%s%% (%s)' "$(echo "scale=1; 100 * $recovered / $planted" | bc)" "$false_positives"
}

echo "$segments planted segments per identity; $(machine_line)"
header="| identity |"
rule="|---|"
for label in "${labels[@]}"; do header+=" $label |"; rule+="---|"; done
strict_lines=()
echo
echo "Recovered segments (false positives), each program with its own thresholds:"
echo
echo "$header"
echo "$rule"
for identity in $identities; do
  prefix="$dir/id$identity"
  /usr/bin/python3 -B "$here/plant_homologs.py" $((1000 + identity)) "$identity" "$segments" "$prefix"
  line="| $identity% |"
  strict_line="| $identity% |"
  for k in 0 1 2 3 4; do
    run_program $k "$prefix" "$prefix.out$k"
    total_cpu[k]=$(echo "${total_cpu[k]} + $run_cpu" | bc)
    if [ $k = 4 ]; then
      line+=" $(cell "$prefix.truth.tsv" lastz "$prefix.out$k") |"
      strict_line+=" n/a |"
    else
      line+=" $(cell "$prefix.truth.tsv" tabular "$prefix.out$k") |"
      strict_line+=" $(cell "$prefix.truth.tsv" tabular "$prefix.out$k" $strict_evalue) |"
    fi
  done
  echo "$line"
  strict_lines+=("$strict_line")
done
echo
echo "The same outputs, keeping only the alignments of E-value <= $strict_evalue:"
echo
echo "$header"
echo "$rule"
for line in "${strict_lines[@]}"; do echo "$line"; done
echo
echo "| program | processor time, all identities |"
echo "|---|---|"
for k in 0 1 2 3 4; do printf '| %s | %.1f s |\n' "${labels[k]}" "${total_cpu[k]}"; done
