# measure NAME COMMAND...: runs the command once with an empty $work/out and
# prints "NAME wall-seconds cpu-seconds peak-MB" (GNU time). Sourced by
# bench/run.sh and bench/huge.sh, which set $work.
measure() {  # name, command...: prints "name wall cpu peakMB"
    local name=$1; shift
    rm -rf "$work/out"; mkdir -p "$work/out"
    sync
    /usr/bin/time -v -o "$work/time.txt" "$@" > /dev/null 2> "$work/stderr.txt" ||
        { echo "$name failed:" >&2; cat "$work/stderr.txt" >&2; exit 1; }
    local wall cpu rss
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,a,":"); s=0; for(i=1;i<=n;i++) s=s*60+a[i]; print s}' "$work/time.txt")
    cpu=$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {print u+s}' "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident/ {print $2/1024}' "$work/time.txt")
    printf '%s %.2f %.2f %.0f\n' "$name" "$wall" "$cpu" "$rss"
}
