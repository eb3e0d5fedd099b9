#!/usr/bin/env bash
# The program's self-update against the update endpoints of both official sites in the rig. Run
#   tests/support/rig/run --pages PAGES -- tests/support/x11-session -- \
#     update_test.sh CASE TALVANE_BINARY SOURCE_PAGES PAGES TEST_KEY ARTIFACT_DIR
# PAGES is the folder the rig serves; this script fills it for the case: site A's /friends runs the
# steps of /scenario.json and reports each answer (pages/friends/index.html), the release records
# go to /desktop/releases/latest.json, packages (signed with TEST_KEY) to site B's /packages/.
# shellcheck source-path=SCRIPTDIR source=../../support/e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/e2e.sh"

case_name=$1 talvane=$2 source_pages=$3 pages=$4 test_key=$5 artifacts=$6
rig_begin update-test "$artifacts"
mkdir -p "$work/tmp"
export NO_AT_BRIDGE=1

readonly RECORD_PATH=/desktop/releases/latest.json
readonly PACKAGE_NAME=talvane-0.1.12.zip
readonly NOTES="Signed test release"
readonly COULD_NOT_CHECK="Could not check for updates. Check your connection and try again."
readonly COULD_NOT_INSTALL="The update could not be verified or installed. Please check for updates and try again."
readonly CHECK_AGAIN="Check for updates again before installing"
readonly ALREADY_RUNNING="An update operation is already running"
# The answer of a check that found the test release, exactly as the page receives it.
readonly UPDATE_ANSWER='{"version":"0.1.12","notes":"Signed test release"}'

# --- The sites ------------------------------------------------------------------------------------

rm -rf "${pages:?}/site-a" "$pages/site-b"
mkdir -p "$pages/site-a/friends" "$pages/site-a/desktop/releases" "$pages/site-b/desktop/releases" \
  "$pages/site-b/packages"
cp "$source_pages/friends/index.html" "$pages/site-a/friends/index.html"

scenario() {  # scenario STEP...: the steps that site A's page runs, in order
  python3 -c 'import json, sys; print(json.dumps({"steps": sys.argv[1:]}))' "$@" >"$pages/site-a/scenario.json"
}

# The installer: a shell script that writes its arguments, one a line, where the test reads them.
# make_package FILE [PADDING]: PADDING bytes of random data in a stored entry make the package
# about that much larger.
make_package() {
  python3 - "$1" "$work/installer-arguments" "${2:-0}" <<'EOF'
import os, sys, zipfile
out, record, padding = sys.argv[1], sys.argv[2], int(sys.argv[3])
script = "#!/bin/sh\nprintf '%%s\\n' \"$@\" > '%s.part'\nmv '%s.part' '%s'\n" % (record, record, record)
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
    for name, text, mode in (("install.sh", script, 0o100755), ("README.txt", "Test release\n", 0o100644)):
        entry = zipfile.ZipInfo(name, date_time=(2026, 12, 17, 0, 0, 0))
        entry.create_system = 3  # Unix: the external attributes carry the mode
        entry.external_attr = mode << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(entry, text)
    if padding:
        archive.writestr(zipfile.ZipInfo("padding.bin", date_time=(2026, 12, 17, 0, 0, 0)), os.urandom(padding))
EOF
  minisign -S -s "$test_key" -m "$1" -x "$1.minisig" \
    -t "$(printf 'timestamp:1734393600\tfile:%s\tversion:0.1.12' "$(basename "$1")")" >/dev/null
}

signature_of() { base64 -w0 "$1.minisig"; }

# release_record SITE SIGNATURE [SCHEME]: a newer release whose package is on site B
release_record() {
  cat >"$pages/site-$1$RECORD_PATH" <<EOF
{"version": "v0.1.12", "notes": "$NOTES", "pub_date": "2026-12-17T00:00:00Z",
 "platforms": {"linux-x86_64-zip": {"url": "${3:-https}://{{RIG_SITE_B_HOST}}/packages/$PACKAGE_NAME",
                                    "signature": "$2"}}}
EOF
}

go() { : >"$pages/site-a/${1:-go}"; }  # tells the page's step go:NAME to go on

# offer_package [PADDING] [SCHEME]: a signed package on site B ($package, PADDING as make_package
# has it) and its release record on site A, whose URL has SCHEME (https by default).
offer_package() {
  package="$pages/site-b/packages/$PACKAGE_NAME"
  make_package "$package" "${1:-0}"
  release_record a "$(signature_of "$package")" "${2:-https}"
}

# --- The program ----------------------------------------------------------------------------------

finish() {
  stop_groups
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null || true
    wait_until 10 has_exited "$program_pid" || kill -KILL "$program_pid" 2>/dev/null || true
  fi
  cp "$work/stderr" "$artifacts/updates_${case_name}.stderr" 2>/dev/null || true
  rig-ctl reports >"$artifacts/updates_${case_name}.reports.jsonl" 2>/dev/null || true
  fail_on_sanitizer_report
}
trap finish EXIT

# A child that has ended stays a zombie until waited for.
has_exited() { [ ! -e "/proc/$1" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]; }

start_program() {
  # The staged installer's private folder goes under TMPDIR, which nothing else of the test uses.
  TMPDIR="$work/tmp" "$talvane" >"$work/stdout" 2>"$work/stderr" &
  program_pid=$!
  wait_until 30 has_visible_window "$program_pid" || { cat "$work/stderr" >&2; fail "no window appeared"; }
}

# start_after_check STEP...: starts the program, whose page checks for updates (answered with the
# test release) and then runs STEP....
start_after_check() {
  scenario check "$@"
  start_program
  expect_answer check "$UPDATE_ANSWER"
}

# expect_exit_within SECONDS CODE: the program ends by itself with CODE.
expect_exit_within() {
  wait_until "$1" has_exited "$program_pid" || { cat "$work/stderr" >&2; fail "the program did not exit"; }
  local code=0
  wait "$program_pid" || code=$?
  program_pid=""
  [ "$code" = "$2" ] || { cat "$work/stderr" >&2; fail "the program exited with $code, not $2"; }
}

# --- The page's reports ---------------------------------------------------------------------------

# step_report STEP [SECONDS]: the report of STEP (JSON, keys sorted) once it has arrived; fails
# after SECONDS (60) or when the page reports a failure of its own.
step_report() {
  local deadline=$((SECONDS + ${2:-60})) found
  while :; do
    found=$(rig-ctl reports | python3 -c '
import json, sys
for line in sys.stdin:
    body = json.loads(line)["body"]
    if isinstance(body, dict) and body.get("step") in (sys.argv[1], "failed"):
        print(json.dumps(body, sort_keys=True))
        break' "$1")
    if [ -n "$found" ]; then
      case "$found" in *'"step": "failed"'*) fail "the page failed: $found" ;; esac
      echo "$found"
      return 0
    fi
    [ "$SECONDS" -lt "$deadline" ] || { rig-ctl reports >&2; fail "no report of step $1"; }
    sleep 0.2
  done
}

# expect_answer STEP EXPECTED [SECONDS]: the step's answer is EXPECTED: for a success the compact
# JSON text of the value, members in the order received; for an error its text.
expect_answer() {
  local report
  report=$(step_report "$1" "${3:-60}")
  python3 - "$report" "$2" <<'EOF' || fail "step $1: expected $2, the page reported $report"
import json, sys
report, expected = json.loads(sys.argv[1]), sys.argv[2]
if report["ok"]:
    sys.exit(0 if report["text"] == expected else 1)
sys.exit(0 if report["error"] == expected else 1)
EOF
}

requests_of() { rig-ctl requests "$1" "$RECORD_PATH"; }

expect_requests() {  # expect_requests SITE COUNT: how often the site's update endpoint was asked
  local count
  count=$(requests_of "$1")
  [ "$count" = "$2" ] || fail "site $1's update endpoint was asked $count times, not $2"
}

expect_error_line() {  # expect_error_line PREFIX: one standard-error line starts with PREFIX
  local count
  count=$(awk -v prefix="$1" 'index($0, prefix) == 1' "$work/stderr" | wc -l)
  [ "$count" = 1 ] || { cat "$work/stderr" >&2; fail "expected one standard-error line '$1…', found $count"; }
}

expect_installer_ran_with_the_update_arguments() {
  wait_until 30 test -e "$work/installer-arguments" || fail "the installer did not run"
  local expected
  expected=$(printf '/P\n/UPDATE\n/R\n/ARGS\n')
  [ "$(cat "$work/installer-arguments")" = "$expected" ] ||
    fail "the installer ran with: $(tr '\n' ' ' <"$work/installer-arguments")"
}

expect_nothing_staged() {
  local staged
  staged=$(find "$work/tmp" -maxdepth 1 -name 'talvane-update-*' | wc -l)
  [ "$staged" = 0 ] || fail "an installer was written to disk: $(ls -la "$work/tmp")"
}

# --- Cases ----------------------------------------------------------------------------------------

case "$case_name" in
the_launcher_page_and_an_official_page_may_check)
  # The program's launcher page here checks first, then opens site A's page, which checks again.
  release_record a c2lnbmF0dXJl
  scenario check
  start_program
  expect_answer launcher "$UPDATE_ANSWER"
  expect_answer check "$UPDATE_ANSWER"
  expect_requests a 2
  ;;

two_checks_at_once_one_is_refused_as_already_running)
  # Site A has no record; site B's is held until the refusal has been seen, so the first check
  # still waits for the network when the second arrives.
  release_record b c2lnbmF0dXJl
  scenario go:go two_checks
  start_program
  step_report ready >/dev/null
  rig-ctl slow b 600
  go
  wait_until 60 bash -c "rig-ctl reports | grep -qF '$ALREADY_RUNNING'" || fail "neither check was refused"
  rig-ctl up b
  python3 - "$(step_report check1)" "$(step_report check2)" "$UPDATE_ANSWER" "$ALREADY_RUNNING" <<'EOF2' ||
import json, sys
answers = sorted(r["text"] if r["ok"] else r["error"] for r in map(json.loads, sys.argv[1:3]))
expected = sorted(sys.argv[3:5])
sys.exit(0 if answers == expected else 1)
EOF2
    fail "the two checks did not answer one update and one refusal: $(rig-ctl reports)"
  expect_requests b 1
  ;;

site_a_answering_204_means_no_update_and_site_b_is_never_asked)
  release_record b c2lnbmF0dXJl
  scenario go:go check
  start_program
  step_report ready >/dev/null
  rig-ctl status a 204  # also the page's go
  expect_answer check null
  expect_requests a 1
  expect_requests b 0
  ;;

site_a_down_and_a_valid_record_on_site_b_gives_site_b_update)
  release_record b c2lnbmF0dXJl
  scenario go:go check
  start_program
  step_report ready >/dev/null
  rig-ctl down a  # also the page's go; the page then reports to site B
  expect_answer check "$UPDATE_ANSWER"
  expect_requests b 1
  ;;

site_a_500_and_site_b_404_fail_the_check_with_a_standard_error_line)
  scenario go:go check
  start_program
  step_report ready >/dev/null
  rig-ctl status b 404
  rig-ctl status a 500  # also the page's go
  expect_answer check "$COULD_NOT_CHECK"
  expect_requests a 1
  expect_requests b 1
  expect_error_line "Update check failed: "
  ;;

site_a_down_and_site_b_503_fail_the_check_with_site_a_failure_on_standard_error)
  scenario go:go check
  start_program
  step_report ready >/dev/null
  rig-ctl status b 503
  rig-ctl down a  # also the page's go
  expect_answer check "$COULD_NOT_CHECK"
  expect_requests b 1
  expect_error_line "Update check failed: https://$RIG_SITE_A_HOST$RECORD_PATH: "
  ;;

site_a_answering_200_with_no_json_fails_and_site_b_is_never_asked)
  echo 'this is not a release record' >"$pages/site-a$RECORD_PATH"
  release_record b c2lnbmF0dXJl
  scenario check
  start_program
  expect_answer check "$COULD_NOT_CHECK"
  expect_requests a 1
  expect_requests b 0
  expect_error_line "Update check failed: "
  ;;

an_install_without_a_check_asks_to_check_again)
  scenario install
  start_program
  expect_answer install "$CHECK_AGAIN"
  ;;

an_install_while_a_check_waits_is_refused_and_the_check_result_stays)
  # The check waits for site B's record while the install is tried; the update it then finds is
  # kept, and the next install downloads it (site B has no package: 404).
  release_record b c2lnbmF0dXJl
  scenario go:go check_in_background go:go2 install await_check install_again
  start_program
  step_report ready >/dev/null
  rig-ctl slow b 600
  go
  rig-ctl wait-requests b "$RECORD_PATH" 1 60 || fail "the check did not reach site B"
  go go2
  expect_answer install "$ALREADY_RUNNING"
  rig-ctl up b
  expect_answer check "$UPDATE_ANSWER"
  expect_answer install_again "$COULD_NOT_INSTALL"
  expect_error_line "Signed update failed: Download request failed with status: 404 Not Found"
  ;;

a_package_altered_by_one_byte_fails_writes_nothing_and_is_forgotten)
  offer_package
  # One byte of the signed package changed, in the installer's stored name.
  python3 - "$package" <<'EOF'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"install.sh")
data[at] ^= 0x20
open(sys.argv[1], "wb").write(bytes(data))
EOF
  start_after_check install install_again
  expect_answer install "$COULD_NOT_INSTALL"
  expect_answer install_again "$CHECK_AGAIN"
  expect_error_line "Signed update failed: "
  expect_nothing_staged
  [ ! -e "$work/installer-arguments" ] || fail "the installer of the altered package ran"
  ;;

a_signed_package_starts_its_installer_and_the_program_exits_0)
  offer_package
  start_after_check install
  expect_exit_within 60 0
  expect_installer_ran_with_the_update_arguments
  ;;

a_download_longer_than_20_seconds_that_keeps_delivering_completes)
  offer_package
  start_after_check go:go2 install
  # Site B now sends the package in pieces over 25 seconds, beyond the check's 20.
  rig-ctl trickle b 25
  go go2
  expect_exit_within 120 0
  expect_installer_ran_with_the_update_arguments
  [ "$(rig-ctl requests b "/packages/$PACKAGE_NAME")" = 1 ] || fail "the package was not fetched once"
  ;;

a_download_cut_mid_way_fails_writes_nothing_and_is_forgotten)
  # Site B starts sending the package over a minute, then goes down with the transfer open: the
  # download fails at once instead of completing, and nothing of it is kept.
  offer_package 60000
  start_after_check go:go2 install install_again
  rig-ctl trickle b 60
  go go2
  rig-ctl wait-requests b "/packages/$PACKAGE_NAME" 1 30 || fail "the package was never asked for"
  # Cut once part of it has arrived: the page has had a progress record.
  step_report install_progress >/dev/null
  rig-ctl down b
  expect_answer install "$COULD_NOT_INSTALL" 30
  expect_answer install_again "$CHECK_AGAIN"
  expect_error_line "Signed update failed: the download failed: "
  expect_nothing_staged
  [ ! -e "$work/installer-arguments" ] || fail "the installer of the cut download ran"
  ;;

an_http_package_url_is_refused_without_a_request_and_the_update_forgotten)
  offer_package 0 http
  start_after_check install install_again
  expect_answer install "$COULD_NOT_INSTALL"
  expect_answer install_again "$CHECK_AGAIN"
  expect_error_line "Signed update failed: the update package URL is not https"
  [ "$(rig-ctl requests b "/packages/$PACKAGE_NAME")" = 0 ] || fail "the package was asked for"
  expect_nothing_staged
  ;;

the_release_record_redirected_to_http_is_refused_and_no_request_reaches_the_http_server)
  # Site A answers the record's request with a redirect to plain http on site B's address, where a
  # listener would answer a newer release; site B's https endpoint has no record.
  release_record a c2lnbmF0dXJl
  mkdir -p "$work/http$(dirname "$RECORD_PATH")"
  sed "s/{{RIG_SITE_B_HOST}}/$RIG_SITE_B_HOST/" "$pages/site-a$RECORD_PATH" >"$work/http$RECORD_PATH"
  printf 'Status: 302\nLocation: http://%s%s\n' "$RIG_SITE_B_HOST" "$RECORD_PATH" >"$pages/site-a$RECORD_PATH.headers"
  setsid python3 -m http.server --bind 127.0.0.2 80 --directory "$work/http" >"$work/http.log" 2>&1 &
  groups+=($!)
  wait_until 20 bash -c 'exec 3<>/dev/tcp/127.0.0.2/80' || fail "the http listener did not start"
  scenario check
  start_program
  expect_answer check "$COULD_NOT_CHECK"
  expect_requests a 1
  expect_requests b 1
  expect_error_line "Update check failed: https://$RIG_SITE_A_HOST$RECORD_PATH: refused a redirect to http://$RIG_SITE_B_HOST$RECORD_PATH: only https is allowed"
  http_requests() { grep -c "GET $RECORD_PATH" "$work/http.log" || true; }
  [ "$(http_requests)" = 0 ] || fail "the http listener was asked: $(cat "$work/http.log")"
  # The listener does log what reaches it.
  curl -sf "http://$RIG_SITE_B_HOST$RECORD_PATH" >/dev/null || fail "the http listener does not answer"
  wait_until 10 bash -c "[ \"\$(grep -c 'GET $RECORD_PATH' '$work/http.log')\" = 1 ]" ||
    fail "the http listener logs no requests: $(cat "$work/http.log")"
  ;;

*_during_a_trickled_download_exits_0_and_installs_nothing)  # quit_ and sigterm_
  # About 60 KB over 30 s; the program is asked to quit once the page has had its first progress.
  offer_package 60000
  start_after_check go:go2 install
  rig-ctl trickle b 30
  go go2
  step_report install_progress >/dev/null
  case "$case_name" in
  quit_*) quit_from_tray ;;
  *) kill -TERM "$program_pid" ;;
  esac
  # The bound of the exit's wait for shares and updates (3 s) and for the pages (2 s), and room.
  expect_exit_within 10 0
  expect_error_line "Signed update failed: stopped because Talvane is quitting"
  [ ! -e "$work/installer-arguments" ] || fail "the installer ran"
  [ -z "$(ls -A "$work/tmp")" ] || fail "left in the temporary folder: $(ls -la "$work/tmp")"
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
echo "PASS: $case_name"
