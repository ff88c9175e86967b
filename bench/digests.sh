#!/usr/bin/env bash
# The whole genome pairs pinned by the SHA-256 of vesk's standard output, as the test suite
# pins its small runs (tests/data/digests/runs.tsv): a change meant to leave the output alone
# must leave every line of bench/digests.tsv as it is.
#
#   bench/digests.sh            runs every line of bench/digests.tsv and reports each as
#                               "same" or "CHANGED"; exits 1 when any changed
#   bench/digests.sh --print    prints the table anew from the current binary instead
#
# Extra options for every run (for instance --threads 4) can be given in VESK_EXTRA.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
"$here/fetch_genomes.sh"
[ -x "$top/build/vesk" ] || make -C "$top" build >/dev/null
mode=${1:-check}
changed=0
while IFS=$'\t' read -r name digest args; do
  case "$name" in ''|'#'*) [ "$mode" = --print ] && printf '%s\t%s\t%s\n' "$name" "$digest" "$args"; continue ;; esac
  # shellcheck disable=SC2086
  actual=$(cd "$here/work" && "$top/build/vesk" ${VESK_EXTRA:-} $args 2>/dev/null | sha256sum | cut -d' ' -f1)
  if [ "$mode" = --print ]; then
    printf '%s\t%s\t%s\n' "$name" "$actual" "$args"
  elif [ "$actual" = "$digest" ]; then
    echo "same     $name"
  else
    echo "CHANGED  $name ($actual)"
    changed=1
  fi
done <"$here/digests.tsv"
exit $changed
