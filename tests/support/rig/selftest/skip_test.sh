#!/usr/bin/env bash
# Without root the rig does not run: it ends with code 77 (CTest's SKIP_RETURN_CODE for the e2e
# tests) and says why. As root, the check runs the rig as the user "nobody".
#   skip_test.sh RIG_RUN_SCRIPT
set -euo pipefail
run=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/rig-skip.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cp "$run" "$tmp/run"
chmod 755 "$tmp" "$tmp/run"

as_user=()
[ "$(id -u)" -ne 0 ] || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
status=0
"${as_user[@]}" "$tmp/run" -- true 2>"$tmp/stderr" || status=$?
[ "$status" -eq 77 ] || { cat "$tmp/stderr" >&2; echo "FAIL: exit code $status, not 77" >&2; exit 1; }
grep -q '^SKIP: the test rig needs root' "$tmp/stderr" \
  || { cat "$tmp/stderr" >&2; echo "FAIL: no SKIP message" >&2; exit 1; }
echo "PASS: without_root_the_rig_skips_with_code_77"
