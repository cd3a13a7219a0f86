# Sourced by the bench scripts: timing of one command under GNU time. Needs $work (a scratch folder).

# Wall seconds (to the microsecond: GNU time's own figure has only two decimals, too coarse for runs that
# take a few hundredths) and peak KiB of a command: "<seconds> <KiB>"; "nan 0" when it fails.
measure() {
  local start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || {
    echo "failed: $* ($(tail -n 1 "$work/stderr"))" >&2
    echo "nan 0"
    return 0
  }
  local end=$EPOCHREALTIME
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }') $(tail -n 1 "$work/time")"
}

# The fastest of three runs (the machine may be shared), with the largest peak: "<seconds> <KiB>".
# `best_of_3 --fresh FILE command...`: the command writes FILE, which is removed before each run (untimed,
# then synced), so that every run writes a new file as the first did, rather than replacing the last run's.
# `best_of_3 --warm FILE ...`: FILE is read through once before each run (untimed), so that every run finds
# it in the page cache: a machine that evicts page cache nobody touched for a while (DAMON's pageout) would
# otherwise have whichever command runs first after a pause read its input from the disk.
best_of_3() {
  local fresh="" warm=""
  while [[ $1 == --fresh || $1 == --warm ]]; do
    if [[ $1 == --fresh ]]; then fresh=$2; else warm=$2; fi
    shift 2
  done
  local best="" peak=0 s k
  for _ in 1 2 3; do
    if [[ -n $fresh ]]; then rm -f "$fresh"; sync; fi
    if [[ -n $warm ]]; then cat "$warm" >/dev/null; fi
    read -r s k < <(measure "$@")
    [[ $s == nan ]] && { echo "nan 0"; return 0; }
    if [[ -z $best ]] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$s; fi
    (( k > peak )) && peak=$k
  done
  echo "$best $peak"
}
