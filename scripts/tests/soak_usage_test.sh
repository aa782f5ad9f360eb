#!/usr/bin/env bash
# scripts/soak's command line, on a copy of the command and its package run from another folder:
# help and bad usage give the one usage text and their statuses, a run without the built programs
# stops before it starts anything, and no compiled copy of the package is left beside it.
set -uo pipefail
scripts=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts/lib" "$work/elsewhere"
cp "$scripts/soak" "$work/tree/scripts/"
cp -r "$scripts/lib/soak" "$work/tree/scripts/lib/"
rm -rf "$work/tree/scripts/lib/soak/__pycache__"
soak=$work/tree/scripts/soak
failed=0
# The command itself keeps the tree free of compiled copies, not the caller's environment.
unset PYTHONDONTWRITEBYTECODE PYTHONPYCACHEPREFIX

# OPTIONS | exit status | where the usage goes (stdout, stderr)
cases=(
    "--help|0|stdout"
    "-h|0|stdout"
    "--duration 20 --help|0|stdout"
    "--bogus|2|stderr"
    "--duration|2|stderr"
    "--duration 0|2|stderr"
    "--clients 0|2|stderr"
    "--seed x|2|stderr"
    "--keep-logs|2|stderr"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r options want where <<<"$entry"
    # shellcheck disable=SC2086  # the options are words
    (cd "$work/elsewhere" && "$soak" $options >"$work/out" 2>"$work/err")
    status=$?
    [[ $status -eq $want ]] || { echo "soak $options: exit $status, not $want"; failed=1; }
    other=err
    [[ $where == stderr ]] && other=out
    usage=$work/${where#std}
    head -n1 "$usage" | grep -qx 'usage: scripts/soak \[--duration SECONDS\] \[--clients N\] \[--seed N\] \[--keep-logs DIR\]' ||
        { echo "soak $options: no usage on $where"; cat "$work/out" "$work/err"; failed=1; }
    [[ -s $work/$other ]] && { echo "soak $options: printed on the other stream"; failed=1; }
    if [[ $where == stdout ]]; then
        cp "$usage" "$work/help"
    elif ! cmp -s "$usage" "$work/help"; then
        echo "soak $options: the usage differs from --help's"; failed=1
    fi
done

# The copy has no build/bin: the run names the first program missing.
(cd "$work/elsewhere" && "$soak" --duration 20 >"$work/out" 2>"$work/err")
status=$?
[[ $status -eq 2 ]] || { echo "soak without programs: exit $status, not 2"; failed=1; }
grep -qF "soak: $work/tree/build/bin/nimbo_sim missing (scripts/build first)" "$work/err" ||
    { echo "soak without programs: no missing program named"; cat "$work/err"; failed=1; }

leftover=$(find "$work/tree" -name __pycache__)
[[ -z $leftover ]] || { echo "compiled copies left: $leftover"; failed=1; }
exit $failed
