#!/usr/bin/env bash
# scripts/check-readmes on READMEs made here: a block broken on purpose, one that leaves a
# program running and a skipped one fail or pass as they should, and a failure names the README,
# the block's line and first line, and what the block printed.
set -uo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/check-readmes
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
expect() {  # expect TEXT FILE: FILE holds TEXT
    grep -qF -- "$1" "$2" || { echo "missing: $1"; cat "$2"; failed=1; }
}

mkdir -p "$work/good" "$work/broken"
cat >"$work/good/README.md" <<'MD'
```sh
export DEVICE_ROOT=$(mktemp -d)
touch "$DEVICE_ROOT/made"
rm -rf "$DEVICE_ROOT"
```

<!-- readme-check: skip never run -->
```sh
false
```

```cpp
this is not shell
```
MD
cat >"$work/broken/README.md" <<'MD'
```sh
echo "broken on purpose"
false
echo "never reached"
```
MD
cat >"$work/broken/left.md" <<'MD'
Text.

```bash
sleep 60 &   # never stopped
```

<!-- readme-check: needs no-such-program-here -->
```sh
true
```
MD

"$check" --no-build "$work/good/README.md" >"$work/good.out" 2>&1
status=$?
[[ $status -eq 0 ]] || { echo "good README: exit $status"; cat "$work/good.out"; failed=1; }
expect "1 blocks of 1 READMEs run, 1 skipped, 0 failed" "$work/good.out"

"$check" --no-build "$work/broken/README.md" "$work/broken/left.md" >"$work/broken.out" 2>&1
status=$?
[[ $status -eq 1 ]] || { echo "broken READMEs: exit $status"; failed=1; }
expect 'broken/README.md:1: `echo "broken on purpose"`' "$work/broken.out"
expect "exit status 1; it printed:" "$work/broken.out"
expect "    | broken on purpose" "$work/broken.out"
expect 'broken/left.md:3: `sleep 60 &   # never stopped`' "$work/broken.out"
expect "left running: sleep (" "$work/broken.out"
expect "2 blocks of 2 READMEs run, 0 skipped, 2 failed" "$work/broken.out"
if grep -qF "never reached" "$work/broken.out"; then echo "ran past the failure"; failed=1; fi
# The block after the one that failed is not run, so its need is not reported.
if grep -qF "no-such-program-here" "$work/broken.out"; then echo "ran past a failed block"; failed=1; fi

cat >"$work/broken/needs.md" <<'MD'
<!-- readme-check: needs no-such-program-here -->
```sh
true
```
MD
"$check" --no-build "$work/broken/needs.md" >"$work/needs.out" 2>&1
[[ $? -eq 1 ]] || { echo "missing program: not a failure"; failed=1; }
expect "needs no-such-program-here, not installed" "$work/needs.out"
exit $failed
