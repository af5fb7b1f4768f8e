#!/usr/bin/env bash
# The report page in a real browser: headless Chromium opens each page from
# disk (file://), with no network, and the test checks that every chart
# drew (its element marked drawn and holding dygraphs' canvases), that the
# page counted all of them, that no script error was recorded (the page's
# #script-errors, Chromium's log) and that nothing injected through a trace
# ran. A screenshot of each page stays in SHOTS. A copy of the demo's page
# with a probe added moves the pointer over each kind of mark and checks
# what the page says of it, the alarm spans drawn and the value axis.
# usage: browser_report.sh SENSOR_BENCH CHROMIUM EXAMPLES SCRATCH SHOTS WEEK_TEST
set -euo pipefail
bench=$1 chromium=$2 examples=$3 scratch=$4 shots=$5 week_test=$6

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ -x "$chromium" ] || fail "no $chromium (Debian package chromium; scripts/install-deps.sh)"
rm -rf "$scratch"
mkdir -p "$scratch" "$shots"

# The demo's run, drawn from its trace.
"$bench" run "$examples/bench.json" --rounds 24 --interval 0.05 \
  --trace "$scratch/demo.trace" >"$scratch/demo.out" || fail "the demo's run failed"
"$bench" report "$scratch/demo.trace" -o "$scratch/demo.html" >/dev/null

# A trace whose every text carries markup: nothing of it may run.
payload='<img src=x onerror=\"document.body.setAttribute(\u0027data-pwned\u0027,\u0027yes\u0027)\">'
script='</script><script>document.body.setAttribute(\u0027data-pwned\u0027,\u0027yes\u0027)</script>'
cat >"$scratch/hostile.trace" <<TRACE
{"config":{"data_id":7,"port":"$script$payload","settings":{"appSetting":{"b_mode":5},"thresholdSetting":{"$script":{"ID":"$payload","SignalName":"温度","UpValue":30,"UpReconverValue":28,"UpAlarmLevel":2}}}},"dev":7}
{"dev":7,"op":"RefreshStatus","result":1}
{"call":"SendSP","dev":7,"len":19,"record":{"data_id":7,"humidity":40,"temperature":29,"update_time":"2026-12-18 10:00:00"},"type":5185}
{"dev":7,"op":"RefreshStatus","result":1}
{"call":"SendSP","dev":7,"len":19,"record":{"data_id":7,"humidity":41,"temperature":31,"update_time":"2026-12-18 10:00:01"},"type":5185}
{"call":"CheckThresholdBool","condition":true,"dev":7,"level":2,"texts":["$payload","$script","31","$script$payload"]}
{"dev":7,"op":"process","error":"$script$payload"}
TRACE
"$bench" report "$scratch/hostile.trace" -o "$scratch/hostile.html" >/dev/null

# A week of one-second rounds: the week test writes its trace and page in
# its scratch folder, here ours (GTH_TEST_SCRATCH_MADE: this folder as it
# is, not a fresh one inside it).
GTH_TEST_SCRATCH_MADE=1 TEST_TMPDIR=$scratch/ "$week_test" >"$scratch/week.out" 2>&1 ||
  fail "the week's page: $(tail -5 "$scratch/week.out")"
rm -f "$scratch/week.trace"  # 116 MB, of no use once the page is made

# Chromium with a profile of its own, as root too (CI), nothing fetched or
# started beside the page; the virtual time budget lets the page's scripts
# run to the end without waiting in real time.
browse() {
  local name=$1
  shift
  timeout 90 "$chromium" --headless --no-sandbox --disable-gpu \
    --disable-dev-shm-usage --no-first-run --no-default-browser-check \
    --disable-extensions --disable-background-networking --disable-sync \
    --disable-component-update --disable-default-apps --mute-audio \
    --user-data-dir="$scratch/profile-$name" --enable-logging=stderr --v=0 \
    --virtual-time-budget=10000 "$@"
}

check_page() {
  local name=$1 charts=$2 page="file://$scratch/$1.html" dom log drawn canvases
  dom=$scratch/$name.dom.html
  log=$scratch/$name.chromium.log
  browse "$name" --dump-dom "$page" >"$dom" 2>"$log" ||
    fail "$name: chromium failed: $(tail -5 "$log")"
  grep -q "id=\"report-status\">charts drawn: $charts of $charts<" "$dom" ||
    fail "$name: not every chart drew: $(grep -o 'id="report-status">[^<]*' "$dom")"
  grep -q '<pre id="script-errors"></pre>' "$dom" ||
    fail "$name: script errors: $(sed -n '/<pre id="script-errors">/,/<\/pre>/p' "$dom")"
  ! grep -q 'Uncaught' "$log" || fail "$name: $(grep 'Uncaught' "$log")"
  drawn=$(grep -o '<div class="chart" id="chart-[0-9]*-[a-z]*" data-drawn="yes"><div[^>]*><canvas' "$dom" | wc -l)
  [ "$drawn" -eq "$charts" ] || fail "$name: $drawn of $charts charts hold their canvases"
  canvases=$(grep -o '<canvas' "$dom" | wc -l)
  [ "$canvases" -ge $((2 * charts)) ] || fail "$name: only $canvases canvases"
  ! grep -qE '<body[^>]*data-pwned' "$dom" || fail "$name: a script from the input ran"
  browse "$name" --window-size=1300,2400 --hide-scrollbars \
    --screenshot="$shots/$name.png" "$page" >/dev/null 2>>"$log" ||
    fail "$name: no screenshot: $(tail -5 "$log")"
  [ -s "$shots/$name.png" ] || fail "$name: empty screenshot"
  echo "$name: $charts charts drawn, no script error; screenshot $shots/$name.png"
}

check_page demo 6
check_page hostile 2
check_page week 2

# The probe: for every chart, the pointer over one mark of each kind (the
# centre of its target), and what the hover box then says; the value axis.
probe='<script>(function(){var out=[];(window.reportCharts||[]).forEach(function(g){var el=g.maindiv_,box=el.getBoundingClientRect(),r=g.yAxisRange(),seen={};out.push(el.id+" axis "+r[0].toFixed(2)+" "+r[1].toFixed(2));(g.reportTargets||[]).forEach(function(t){if(seen[t.kind])return;seen[t.kind]=1;el.dispatchEvent(new MouseEvent("mousemove",{bubbles:true,clientX:box.left+(t.x0+t.x1)/2,clientY:box.top+(t.y0+t.y1)/2}));out.push(el.id+" "+t.kind+": "+document.getElementById("report-hover").textContent);});});var pre=document.createElement("pre");pre.id="probe";pre.textContent=out.join("\n");document.body.appendChild(pre);})();</script>'
{ sed '/^<\/body>$/,$d' "$scratch/demo.html"; echo "$probe</body></html>"; } >"$scratch/probe.html"
browse probe --dump-dom "file://$scratch/probe.html" >"$scratch/probe.dom.html" 2>"$scratch/probe.chromium.log" ||
  fail "probe: chromium failed: $(tail -5 "$scratch/probe.chromium.log")"
sed -n '/<pre id="probe">/,/<\/pre>/p' "$scratch/probe.dom.html" |
  sed -e 's/.*<pre id="probe">//' -e 's/<\/pre>.*//' >"$scratch/probe.txt"
expect_hover() {
  grep -qE "$1" "$scratch/probe.txt" || fail "probe: no \"$1\" in: $(cat "$scratch/probe.txt")"
}
# dev 8's alarm: a span with its identifier, level, value and limit.
expect_hover '^chart-8-temperature alarm: alarm 911643001001 温度, level 2: raised [-0-9: .]+, cleared [-0-9: .]+ \([0-9:.]+\); value 30, limit 30$'
# dev 7's held spike beyond the axis, with the sensor's own value.
expect_hover '^chart-7-temperature spike: held spike \(round [0-9]+\): the sensor read 3[01]\.[0-9]{2} °C, 2[34]\.[0-9]{2} °C published'
expect_hover '^chart-7-temperature change: change report 911143000001 = 2[34]\.[0-9]{2}'
expect_hover '^chart-7-temperature outage: unavailable: no answer, round [0-9]+, '
expect_hover '^chart-8-temperature refused: bad frame dropped \(round 11\)'
# The axis is the readings' (23.0 to 24.2 °C), not the spikes' (above 30).
expect_hover '^chart-7-temperature axis 22\.50 24\.70$'
! grep -q 'id="report-status"' "$scratch/probe.dom.html" ||
  grep -q '#report-status { display: none; }' "$scratch/probe.dom.html" ||
  fail "probe: the status line is in view"
echo "probe: hover texts, alarm spans and the axis as expected: $scratch/probe.txt"
