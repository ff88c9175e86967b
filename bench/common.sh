# shellcheck shell=bash
# Shared by the whole-run scripts of bench/ (sourced, not run, after setting $top to the
# project's folder): times one command with GNU time (/usr/bin/time, Debian package time),
# formats the figures for a Markdown table, and prepares a run. Needs bc.
#
#   prepare_run NAME program...
#       builds build/vesk when it is missing, stops when one of the named programs is not
#       installed, and sets $run_dir to a new temporary folder for the inputs and outputs,
#       removed at exit unless BENCH_KEEP=1
#   machine_line   processors, processor model and date, for the line above a table
#   timed_run TIMEOUT OUT ERR command...
#       runs the command with its standard output in OUT and its standard error in ERR, stopped
#       after TIMEOUT seconds (0: never). Sets
#         run_wall, run_cpu (user + system), run_peak_mib   figures of the whole process tree
#         run_user, run_sys                                  the two parts of run_cpu
#         run_status                                         exit status of the command
#         run_timed_out                                      1 when it was stopped, else 0
#       The processor time and peak of a stopped run are what it had used until then.
#   run_figures   "cpu / wall / peak" of the last timed_run, "> N s" where it was stopped
#   run_cpu_text  the processor time alone, "> x s" when stopped
#   pair_files NAME   "label|first file|second file" of a genome pair of fetch_genomes.sh
#       (pylori, coli, cholerae, contigs); an error for any other name
#   cpu_ratio A B [A_STOPPED B_STOPPED]   A / B to one decimal (two below 1); "> r" when only A
#       was stopped (flag 1), "< r" when only B was, n/a when both were

timed_run() {
  local limit=$1 out=$2 err=$3
  shift 3
  local times
  times=$(mktemp)
  # timeout is the child of time, so time's figures include the command it waited for; it sends
  # SIGTERM at the limit and SIGKILL 10 s later if the command still runs.
  if [ "$limit" -gt 0 ]; then
    /usr/bin/time -f "%e %U %S %M %x" -o "$times" timeout -k 10 "$limit" "$@" >"$out" 2>"$err" || true
  else
    /usr/bin/time -f "%e %U %S %M %x" -o "$times" "$@" >"$out" 2>"$err" || true
  fi
  # On a failed command GNU time writes a line of its own before the figures.
  local rss
  read -r run_wall run_user run_sys rss run_status < <(tail -n 1 "$times")
  rm -f "$times"
  run_cpu=$(echo "$run_user + $run_sys" | bc)
  run_peak_mib=$(echo "$rss / 1024" | bc -l)
  run_timed_out=0
  if [ "$limit" -gt 0 ] && { [ "$run_status" = 124 ] || [ "$run_status" = 137 ]; }; then
    run_timed_out=1
    run_limit=$limit
  elif [ "$run_status" != 0 ]; then
    echo "warning: exit status $run_status from: $* (see $err)" >&2
  fi
}

run_cpu_text() {
  if [ "$run_timed_out" = 1 ]; then
    printf '> %.1f s' "$run_cpu"
  else
    printf '%.1f s' "$run_cpu"
  fi
}

run_figures() {
  if [ "$run_timed_out" = 1 ]; then
    printf '%s / > %d s / %.0f MiB' "$(run_cpu_text)" "$run_limit" "$run_peak_mib"
  else
    printf '%s / %.1f s / %.0f MiB' "$(run_cpu_text)" "$run_wall" "$run_peak_mib"
  fi
}

cpu_ratio() {
  local prefix=
  case "${3:-0}${4:-0}" in
    10) prefix='> ' ;;
    01) prefix='< ' ;;
    11) printf 'n/a'; return ;;
  esac
  if [ "$(echo "$2 <= 0" | bc)" = 1 ]; then
    printf 'n/a'
    return
  fi
  local ratio
  ratio=$(echo "scale=4; $1 / $2" | bc -l)
  if [ "$(echo "$ratio < 1" | bc)" = 1 ]; then
    printf '%s%.2f' "$prefix" "$ratio"
  else
    printf '%s%.1f' "$prefix" "$ratio"
  fi
}

prepare_run() {
  local name=$1 program
  shift
  [ -x "${top:?}/build/vesk" ] || make -C "$top" build >/dev/null
  for program in "$@"; do
    command -v "$program" >/dev/null || { echo "$program not found; the header of $0 names the packages it needs" >&2; exit 1; }
  done
  run_dir=$(mktemp -d "${TMPDIR:-/tmp}/vesk-$name.XXXXXX")
  if [ "${BENCH_KEEP:-0}" = 1 ]; then
    echo "inputs and outputs kept in $run_dir" >&2
  else
    # shellcheck disable=SC2064  # the folder is fixed now
    trap "rm -rf '$run_dir'" EXIT
  fi
}

machine_line() {
  printf '%s processors, %s; %s' "$(nproc)" \
    "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')" "$(date +%F)"
}

pair_files() {  # name -> "label|first|second"
  case "$1" in
    pylori) echo "H. pylori G27 vs SJM180|G27.fasta|SJM180.fasta" ;;
    coli) echo "E. coli DH1 vs MG1655|DH1.fasta|MG1655.fasta" ;;
    cholerae) echo "V. cholerae H1 vs O395 (2 records each)|H1.fasta|O395.fasta" ;;
    contigs) echo "SJM180 as 183 contigs vs G27|SJM180_contigs.fasta|G27.fasta" ;;
    *) echo "unknown pair '$1' (expected pylori, coli, cholerae or contigs)" >&2; return 1 ;;
  esac
}
