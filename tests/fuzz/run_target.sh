#!/usr/bin/env bash
# Runs one libFuzzer target for VESK_FUZZ_SECONDS seconds (default 25):
#
#   run_target.sh <target> <corpus folder> <artifact folder> [libFuzzer options...] -- <seed folders...>
#
# New inputs go to the corpus folder (kept between runs in the build tree), never to the seed
# folders of the repository. With VESK_FUZZ_FRESH=1 they go to a new empty folder instead,
# removed afterwards: a short run then starts from the seeds alone and takes the same time
# however long the corpus has grown. Standard output and error of the target are closed (-close_fd_mask)
# so that vesk's progress and reports stay out of the log; libFuzzer's and the sanitizers'
# reports still show. libFuzzer's whole log goes to last_run.log in the artifact folder; this
# prints its closing figures, and the end of the log when the run failed. The status is
# libFuzzer's: non-zero on any crash, hang, leak or report.
set -euo pipefail
target=$1 corpus=$2 artifacts=$3
shift 3
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
[ $# -gt 0 ] && shift
seconds=${VESK_FUZZ_SECONDS:-25}
# VESK_FUZZ_FORK=N runs N fuzzing processes side by side (libFuzzer's fork mode): N times the
# processor time in the same wall time, for a campaign.
if [ "${VESK_FUZZ_FORK:-1}" -gt 1 ]; then options+=("-fork=$VESK_FUZZ_FORK"); fi
if [ "${VESK_FUZZ_FRESH:-0}" = 1 ]; then
  corpus=$(mktemp -d "${TMPDIR:-/tmp}/vesk-fuzz-corpus.XXXXXX")
  trap 'rm -rf "$corpus"' EXIT
fi
mkdir -p "$corpus" "$artifacts"
log=$artifacts/last_run.log
status=0
"$target" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=3 \
  -artifact_prefix="$artifacts/" -rss_limit_mb=4096 "${options[@]}" "$corpus" "$@" >"$log" 2>&1 || status=$?
grep -E '^#[0-9]+[[:space:]]+DONE|^stat::' "$log" || true
if [ "$status" != 0 ]; then
  echo "--- end of $log ---"
  tail -n 100 "$log"
fi
exit "$status"
