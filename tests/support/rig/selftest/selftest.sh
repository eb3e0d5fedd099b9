#!/usr/bin/env bash
# The rig's self-test: a minimal WebKitGTK browser (not the program) loads pages of the two
# official sites through the rig. Run inside the rig and an X11 session:
#   tests/support/rig/run --pages selftest/pages -- tests/support/x11-session -- \
#     selftest.sh CASE PROBE_BROWSER
set -euo pipefail
case_name=$1 probe_browser=$2
work="${X11_SESSION_DIR:?run inside tests/support/x11-session}/rig-selftest"
mkdir -p "$work"
: "${RIG_CONTROL:?run inside tests/support/rig/run}"
export NO_AT_BRIDGE=1

fail() { echo "FAIL: $*" >&2; exit 1; }

# probe URL [--until-title T]: runs the browser; sets $out (its report) and $status.
probe() {
  status=0
  out=$("$probe_browser" "$@" --timeout 25 2>"$work/probe.err") || status=$?
  echo "probe $1: status $status: ${out//$'\n'/; }"
}
expect_loaded() {  # expect_loaded HTTP_STATUS URL [--until-title T]
  local code=$1; shift
  probe "$@"
  [ "$status" -eq 0 ] || { cat "$work/probe.err" >&2; fail "$1 did not load: $out"; }
  grep -qx "loaded $code" <<<"$out" || fail "$1: expected status $code: $out"
}
expect_count() {  # expect_count SITE PATH COUNT
  local count
  count=$(rig-ctl requests "$1" "$2")
  [ "$count" -eq "$3" ] || fail "site $1 counted $count requests of $2, not $3"
}
expect_probe_report() {  # expect_probe_report SITE HOST: the page's report arrived, from HOST
  rig-ctl wait-reports 1 20 "$1" || fail "no report from site $1"
  local reports
  reports=$(rig-ctl reports "$1")
  [ "$(wc -l <<<"$reports")" -eq 1 ] || fail "site $1 reports: $reports"
  grep -qF '"page": "probe"' <<<"$reports" || fail "report: $reports"
  grep -qF "\"origin\": \"https://$2\"" <<<"$reports" || fail "origin: $reports"
  grep -qF "\"site\": \"$1\"" <<<"$reports" || fail "the serving site not filled in: $reports"
  grep -qF '"secure": true' <<<"$reports" || fail "not a secure context: $reports"
  grep -qF "\"hosts\": [\"$RIG_SITE_A_HOST\", \"$RIG_SITE_B_HOST\"]" <<<"$reports" \
    || fail "host names not filled in: $reports"
}

case "$case_name" in
pages_of_both_sites_load_over_trusted_https_and_their_reports_arrive)
  expect_loaded 200 "$RIG_SITE_A/probe.html" --until-title done
  expect_probe_report a "$RIG_SITE_A_HOST"
  expect_loaded 200 "$RIG_SITE_B/probe.html" --until-title done
  expect_probe_report b "$RIG_SITE_B_HOST"
  expect_count a /probe.html 1
  expect_count a /__rig/rig.js 1
  expect_count a /__rig/report 1
  expect_count b /probe.html 1
  # Site B's folder is a link to site A's: it serves the same files, and a path never leaves the
  # site's folder, however it is written.
  for path in /../site-c/probe.html /%2e%2e/site-c/probe.html /..%2fsite-c/probe.html /%2e%2e%2f%2e%2e/selftest.sh; do
    code=$(curl --silent --path-as-is --cacert "$RIG_CA" --output /dev/null --write-out '%{http_code}' "$RIG_SITE_B$path")
    [ "$code" = 404 ] || fail "site B answered $code to $path"
  done
  ;;

a_site_switched_down_fails_to_load_until_it_is_switched_up_again)
  rig-ctl down a
  probe "$RIG_SITE_A/probe.html" --until-title done
  [ "$status" -eq 1 ] && [[ "$out" == failed* ]] || fail "site A answered while down: $out"
  expect_count a /probe.html 0
  # Site B is not affected.
  expect_loaded 200 "$RIG_SITE_B/probe.html" --until-title done
  rig-ctl up a
  expect_loaded 200 "$RIG_SITE_A/probe.html" --until-title done
  expect_probe_report a "$RIG_SITE_A_HOST"
  expect_count a /probe.html 1
  ;;

a_site_answers_with_the_status_code_it_is_given)
  rig-ctl status a 500
  expect_loaded 500 "$RIG_SITE_A/probe.html"
  rig-ctl status a 404
  expect_loaded 404 "$RIG_SITE_A/probe.html"
  rig-ctl status b 503
  expect_loaded 503 "$RIG_SITE_B/probe.html"
  # A navigation that answers 204 has no document: WebKit ends the load as interrupted.
  rig-ctl status a 204
  probe "$RIG_SITE_A/probe.html"
  [ "$status" -eq 1 ] && [[ "$out" == failed* ]] || fail "204 answer: $out"
  rig-ctl up a
  expect_loaded 404 "$RIG_SITE_A/no-such-page.html"
  expect_count a /probe.html 3
  expect_count a /no-such-page.html 1
  [ -z "$(rig-ctl reports)" ] || fail "a page ran while its site answered a status: $(rig-ctl reports)"
  ;;

a_slow_site_holds_its_answer_until_it_is_switched_up)
  rig-ctl slow a 600
  "$probe_browser" "$RIG_SITE_A/probe.html" --until-title done --timeout 50 \
    >"$work/slow.out" 2>"$work/slow.err" &
  slow_probe=$!
  trap 'kill $slow_probe 2>/dev/null || true' EXIT
  rig-ctl wait-requests a /probe.html 1 30 || fail "the request never reached site A"
  kill -0 "$slow_probe" 2>/dev/null || fail "the browser ended while site A held its answer: $(cat "$work/slow.out")"
  ! grep -q loaded "$work/slow.out" || fail "the page loaded while site A held its answer"
  rig-ctl up a
  status=0
  wait "$slow_probe" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/slow.err" >&2; fail "the held page did not load: $(cat "$work/slow.out")"; }
  grep -qx "loaded 200" "$work/slow.out" || fail "held page: $(cat "$work/slow.out")"
  expect_probe_report a "$RIG_SITE_A_HOST"
  expect_count a /probe.html 1
  ;;

the_third_party_site_loads_alone_and_inside_an_official_page_and_goes_down_alone)
  expect_loaded 200 "$RIG_SITE_C/probe.html" --until-title done
  rig-ctl wait-reports 1 20 c || fail "no report from site C"
  reports=$(rig-ctl reports c)
  grep -qF "\"origin\": \"https://$RIG_SITE_C_HOST\"" <<<"$reports" || fail "origin: $reports"
  grep -qF '"secure": true' <<<"$reports" || fail "not a secure context: $reports"
  grep -qF '"framed": false' <<<"$reports" || fail "framed alone: $reports"
  grep -qF "\"hosts\": [\"$RIG_SITE_A_HOST\", \"$RIG_SITE_B_HOST\", \"$RIG_SITE_C_HOST\"]" \
    <<<"$reports" || fail "host names not filled in: $reports"
  [ "$RIG_SITE_C" = "https://$RIG_SITE_C_HOST" ] || fail "RIG_SITE_C is $RIG_SITE_C"
  [ "$RIG_SITE_C_HOST" != "$RIG_SITE_A_HOST" ] && [ "$RIG_SITE_C_HOST" != "$RIG_SITE_B_HOST" ] \
    || fail "site C has an official host: $RIG_SITE_C_HOST"
  rig-ctl reset
  # Framed by an official page: the third party's page runs and reports, from its own origin.
  expect_loaded 200 "$RIG_SITE_A/frames-c.html" --until-title "framed done"
  rig-ctl wait-reports 1 20 c || fail "no report from the framed site C"
  reports=$(rig-ctl reports c)
  grep -qF '"framed": true' <<<"$reports" || fail "not framed: $reports"
  expect_count c /probe.html 1
  expect_count a /frames-c.html 1
  # Site C goes down alone; the official sites still answer.
  rig-ctl down c
  probe "$RIG_SITE_C/probe.html" --until-title done
  [ "$status" -eq 1 ] && [[ "$out" == failed* ]] || fail "site C answered while down: $out"
  expect_loaded 200 "$RIG_SITE_A/probe.html" --until-title done
  expect_loaded 200 "$RIG_SITE_B/probe.html" --until-title done
  grep -qF '"mode": "down"' <<<"$(rig-ctl state)" || fail "state: $(rig-ctl state)"
  rig-ctl up c
  expect_loaded 200 "$RIG_SITE_C/probe.html" --until-title done
  ;;

a_site_switched_down_cuts_the_https_connections_already_open)
  # A body trickled over 20 s is cut as soon as the site goes down, not when it would have ended.
  rig-ctl trickle a 20
  started=$SECONDS
  curl --silent --show-error --cacert "$RIG_CA" --output "$work/cut.out" "$RIG_SITE_A/probe.html" \
    2>"$work/cut.err" &
  cut_probe=$!
  trap 'kill $cut_probe 2>/dev/null || true' EXIT
  rig-ctl wait-requests a /probe.html 1 20 || fail "the request never reached site A"
  rig-ctl down a
  status=0
  timeout 10 tail --pid="$cut_probe" -f /dev/null || fail "the transfer went on after down"
  wait "$cut_probe" || status=$?
  [ "$status" -ne 0 ] || fail "the cut transfer ended as complete: $(wc -c <"$work/cut.out") bytes"
  [ $((SECONDS - started)) -lt 15 ] || fail "the transfer took $((SECONDS - started)) s"
  # 18: the body ended before its Content-Length; 56: the connection failed while receiving.
  [ "$status" -eq 18 ] || [ "$status" -eq 56 ] || fail "curl status $status: $(cat "$work/cut.err")"
  echo "curl: status $status: $(cat "$work/cut.err")"
  ;;

the_certificate_is_trusted_only_through_the_rig_authority_in_the_system_bundle)
  # This namespace's bundle without the rig's authority: the same page now fails on trust.
  umount /etc/ssl/certs/ca-certificates.crt
  ! grep -qF "$(sed -n 2p "$RIG_CA")" /etc/ssl/certs/ca-certificates.crt \
    || fail "the system bundle still holds the rig's authority"
  probe "$RIG_SITE_A/probe.html" --until-title done
  [ "$status" -eq 3 ] && [[ "$out" == tls-error* ]] || fail "an untrusted certificate was accepted: $out"
  [ -z "$(rig-ctl reports)" ] || fail "the page ran: $(rig-ctl reports)"
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
echo "PASS: $case_name"
