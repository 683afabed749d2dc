#!/usr/bin/env bash
# Renders the report of the bundled sample with headless Chromium and checks
# what a reader would see:
#   1. the page parses as XHTML (Chromium shows a parser error otherwise),
#      holds the chart with its curve and refers to no other file;
#   2. loading it as HTML logs no error (no console message, no failed
#      load: the page needs no other file);
#   3. the screenshot's chart area is drawn: enough dark pixels, and enough
#      of the first curve's colour;
#   4. it prints to PDF (A4), no page before the last mostly blank;
#   5. the summary page of 200 result files (pnkit summary -o OUT.html):
#      a sparkline drawn in every row that has a curve (in the DOM, and its
#      colour in the screenshot's curve column), and a click on a column
#      heading sorting the rows: the page's own script run in the browser,
#      the order read back from the DOM after one click and after two;
#   6. an overlay of 12 curves with labels, a band, spurs (markers and a
#      limit where pnkit has them) at 1200 px and at 390 px: from the
#      pictures, the legend not clipped and its curves told apart by
#      colour and dashes; at 390 px the chart's texts at least 11 px and
#      the RMS jitter column on screen; its print without blank pages.
#
#   tools/test_report.sh [<build-dir>] [<folder>]
#
# The build directory (default build/) holds a built pnkit (and
# bench/make_res_folder, for the summary page).  With a second argument the
# pictures are kept in that folder, as the README's are made:
# tools/test_report.sh build docs writes docs/sample_report.png (the top of
# the sample's report), docs/overlay_report.png (the overlay at 1200 px,
# scaled to 800) and docs/overlay_report_phone.png (at 390 px).
# Needs chromium, ImageMagick and pdftoppm (tools/install_deps.sh all).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=${1:-build}
keep_dir=${2:-}
pnkit=$build/pnkit/cli/pnkit

fail() { echo "test_report: $*" >&2; exit 1; }
[ -x "$pnkit" ] || fail "no $pnkit (build the target pnkit first)"
for tool in chromium convert pdftoppm; do
  command -v "$tool" >/dev/null || fail "$tool not found (tools/install_deps.sh all installs it)"
done
[ -z "$keep_dir" ] || [ -d "$keep_dir" ] || fail "no folder $keep_dir for the pictures"

work=$(mktemp -d "${TMPDIR:-/tmp}/pnkit_report.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

"$pnkit" report samples/sample.res -o "$work/report.html" --spur-lines
cp "$work/report.html" "$work/report.xhtml"

# A new empty profile for each run; no sandbox only where it cannot work.
browser() {
  local profile
  profile=$(mktemp -d "$work/profile.XXXXXX")
  local flags=(--headless --disable-gpu --disable-quic --no-first-run
               --disable-background-networking --disable-component-update --disable-sync
               --disable-dev-shm-usage --hide-scrollbars --force-device-scale-factor=1
               --user-data-dir="$profile")
  [ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
  timeout 120 chromium "${flags[@]}" "$@" </dev/null
}

# 1. As XHTML: a document that is not well-formed shows a parser error.
browser --dump-dom "file://$work/report.xhtml" >"$work/dom.xhtml" 2>"$work/xhtml.log" ||
  fail "chromium failed on the XHTML page: $(tail -5 "$work/xhtml.log")"
grep -q "parsererror" "$work/dom.xhtml" && fail "the page is not well-formed XML: $(grep -o 'error on line[^<]*' "$work/dom.xhtml" | head -1)"
grep -q "<polyline" "$work/dom.xhtml" || fail "the XHTML page has no curve"
grep -q '<table class="jitter"' "$work/dom.xhtml" || fail "the XHTML page has no jitter table"
# Self-contained: nothing to load from elsewhere.
if grep -Eo '(src|href)="[^"]*"|url\(|@import' "$work/dom.xhtml"; then
  fail "the page refers to other files (above)"
fi

# 2. As HTML, with the browser's log on standard error: a console message
#    or a failed load is an error of the page.
browser --enable-logging=stderr --v=0 --window-size=1000,1400 \
  --screenshot="$work/report.png" "file://$work/report.html" >"$work/html.out" 2>"$work/html.log" ||
  fail "chromium failed on the page: $(tail -5 "$work/html.log")"
if grep -E "CONSOLE|Uncaught|net::ERR_|Failed to load|Not allowed to load" "$work/html.log"; then
  fail "the page logged errors (above)"
fi
[ -s "$work/report.png" ] || fail "no screenshot"

# 3. The chart's plot area: at 1000 px the page's column is 968 px wide, the
#    chart 960 units wide below the heading, its plot area from (78, 58) to
#    (936, 498) in its own units.  Inside that area the grid and the curve
#    darken enough pixels, and the first curve's blue is there.
size=$(convert "$work/report.png" -format "%wx%h" info:)
[ "$size" = "1000x1400" ] || fail "the screenshot is $size, not 1000x1400"
area="800x400+110+140"
dark=$(convert "$work/report.png" -crop "$area" +repage -colorspace gray -threshold 90% \
  -format "%[fx:round((1-mean)*w*h)]" info:)
blue=$(convert "$work/report.png" -crop "$area" +repage -fuzz 25% -fill black -opaque "#0072B2" \
  -fill white +opaque black -colorspace gray -format "%[fx:round((1-mean)*w*h)]" info:)
echo "test_report: chart area $area: $dark dark pixels, $blue in the curve's colour"
[ "$dark" -ge 2000 ] || fail "the chart area is nearly blank ($dark dark pixels)"
[ "$blue" -ge 300 ] || fail "the curve is missing from the chart area ($blue pixels of its colour)"

# 4. Printed on A4: every page A4, and each but the last filled at least
#    half way down (a page left mostly blank is a break in the wrong
#    place).  The pages side by side in NAME_pages.png of the work folder.
check_print() {  # pdf name
  [ -s "$1" ] || fail "no PDF of the $2 page"
  rm -f "$work/page-"*.png
  pdftoppm -r 40 -png "$1" "$work/page"
  local pages=() page k=0 box size fill
  mapfile -t pages < <(ls "$work/page-"*.png | sort -V)
  for page in "${pages[@]}"; do
    k=$((k + 1))
    size=$(convert "$page" -format "%wx%h" info:)
    [ "$size" = "331x468" ] || fail "page $k of the $2 print is $size at 40 dpi, not A4 (331x468)"
    [ "$k" -eq "${#pages[@]}" ] && break
    box=$(convert "$page" -fuzz 2% -format "%@" info:)  # WxH+X+Y of what is printed
    fill=$(awk -v b="$box" 'BEGIN { split(b, p, /[x+]/); print int(100 * (p[2] + p[4]) / 468) }')
    [ "$fill" -ge 50 ] || fail "page $k of ${#pages[@]} of the $2 print is filled only ${fill} % down"
  done
  montage "${pages[@]}" -tile "${#pages[@]}x" -geometry +4+4 -background "#888888" "$work/$2_pages.png"
  echo "test_report: the $2 page prints on ${#pages[@]} A4 pages, none but the last half blank"
}
browser --no-pdf-header-footer --print-to-pdf="$work/report.pdf" "file://$work/report.html" \
  >"$work/pdf.out" 2>"$work/pdf.log" || fail "chromium failed to print: $(tail -5 "$work/pdf.log")"
check_print "$work/report.pdf" report

# The picture kept: the top 1000 px in 64 colours, small enough for the
# repository.
if [ -n "$keep_dir" ]; then
  convert "$work/report.png" -crop 1000x1000+0+0 +repage +dither -colors 64 "PNG8:$keep_dir/sample_report.png"
  echo "test_report: screenshot in $keep_dir/sample_report.png ($(stat -c %s "$keep_dir/sample_report.png") bytes)"
fi
# 5. The summary page of 200 result files and one that cannot be read.
folder_maker=$build/bench/make_res_folder
[ -x "$folder_maker" ] || fail "no $folder_maker (build the target make_res_folder first)"
mkdir "$work/archive"
"$folder_maker" "$work/archive" 200 >/dev/null
: >"$work/archive/run_empty.res"
"$pnkit" summary "$work/archive" -o "$work/summary.html" 2>"$work/summary.log" &&
  fail "pnkit summary passed over the file it cannot read"
grep -q "run_empty.res" "$work/summary.log" || fail "pnkit summary did not name the file it cannot read"
browser --enable-logging=stderr --v=0 --dump-dom "file://$work/summary.html" \
  >"$work/summary_dom.html" 2>"$work/summary_dom.log" ||
  fail "chromium failed on the summary page: $(tail -5 "$work/summary_dom.log")"
if grep -E "CONSOLE|Uncaught|net::ERR_|Failed to load|Not allowed to load" "$work/summary_dom.log"; then
  fail "the summary page logged errors (above)"
fi
if grep -Eo '(src|href)="[^"]*"|url\(|@import' "$work/summary_dom.html"; then
  fail "the summary page refers to other files (above)"
fi
rows=$(grep -oP '<tbody>\K.*?(?=</tbody>)' <(tr -d '\n' <"$work/summary_dom.html") | grep -o '<tr' | wc -l)
sparklines=$(tr -d '\n' <"$work/summary_dom.html" | grep -oP '<td class="spark"><svg.*?</svg>' |
  grep -c '<polyline fill="none" stroke="#0072B2"[^>]* points="[0-9]')
echo "test_report: summary page: $rows rows, $sparklines sparklines"
[ "$rows" -eq 201 ] || fail "the summary page has $rows rows, not 201"
[ "$sparklines" -eq 200 ] || fail "the summary page draws $sparklines sparklines, not 200"

# The sparklines as drawn: the curve column's pixels in their colour.
browser --window-size=1400,1000 --screenshot="$work/summary.png" "file://$work/summary.html" \
  >"$work/summary_png.out" 2>"$work/summary_png.log" ||
  fail "chromium failed on the summary page: $(tail -5 "$work/summary_png.log")"
curve_column=$(grep -oP '<thead><tr>.*?</tr>' "$work/summary_dom.html" | grep -o '<th [^>]*>[^<]*' |
  grep -n '>Curve$' | cut -d: -f1)
[ -n "$curve_column" ] || fail "the summary page has no Curve column"
blue=$(convert "$work/summary.png" -fuzz 25% -fill black -opaque "#0072B2" \
  -fill white +opaque black -colorspace gray -format "%[fx:round((1-mean)*w*h)]" info:)
echo "test_report: summary page screenshot: $blue pixels in the sparklines' colour"
[ "$blue" -ge 3000 ] || fail "the sparklines are missing from the screenshot ($blue pixels of their colour)"

# Sorting: the page's script run in the browser, a click on the Carrier
# heading (then a second), the rows' order read back from the DOM.  The
# carriers of the files repeat (10 to 70 MHz), so the order also shows
# that equal keys keep the order of the path; the file that cannot be
# read, with no carrier, stays last both ways.
carrier_column=$(grep -oP '<thead><tr>.*?</tr>' "$work/summary_dom.html" | grep -o '<th [^>]*>[^<]*' |
  grep -n '>Carrier$' | cut -d: -f1)
[ -n "$carrier_column" ] || fail "the summary page has no Carrier column"
sorted_order() {
  local clicks=$1 page=$work/summary_click$1.html
  { cat "$work/summary.html"
    echo "<script>var h = document.querySelectorAll('#summary thead th')[$((carrier_column - 1))];"
    for _ in $(seq "$clicks"); do echo "h.click();"; done
    echo "</script>"; } >"$page"
  browser --dump-dom "file://$page" 2>/dev/null | tr -d '\n' | grep -oP '<tbody>\K.*?(?=</tbody>)' |
    grep -oP '<tr[^>]*>.*?</tr>' | while IFS= read -r row; do
      carrier=$(grep -oP '<td[^>]*>' <<<"$row" | sed -n "${carrier_column}p" | grep -oP 'data-v="\K[^"]*' || true)
      path=$(grep -oP '<td class="text">\K[^<]*' <<<"$row" | head -1)
      echo "${carrier:-none} ${path##*/}"
    done
}
sorted_order 1 >"$work/order1.txt"
sorted_order 2 >"$work/order2.txt"
expected_order() {  # the carriers sorted, paths in order among equals; none last
  grep -v '^none ' "$work/order1.txt" | sort -k2,2 | sort -s -g $1 -k1,1
  grep '^none ' "$work/order1.txt"
}
[ "$(wc -l <"$work/order1.txt")" -eq 201 ] || fail "after a click the page has $(wc -l <"$work/order1.txt") rows, not 201"
expected_order "" | cmp -s - "$work/order1.txt" ||
  fail "one click on Carrier did not sort the rows by it: $(head -3 "$work/order1.txt" | tr '\n' ' ')"
expected_order -r | cmp -s - "$work/order2.txt" ||
  fail "a second click on Carrier did not sort the rows the other way: $(head -3 "$work/order2.txt" | tr '\n' ' ')"
[ "$(head -1 "$work/order1.txt" | cut -d' ' -f1)" != "$(head -1 "$work/order2.txt" | cut -d' ' -f1)" ] ||
  fail "the two orders begin with the same carrier"
echo "test_report: summary page sorted by Carrier: $(head -1 "$work/order1.txt"), ... then $(head -1 "$work/order2.txt"), ..."

if [ -n "${SUMMARY_PNG:-}" ]; then cp "$work/summary.png" "$SUMMARY_PNG"; fi

# 6. An overlay of 12 curves, made from the sample shifted by 0 to -55 dB,
#    each with its label, the 12 kHz to 20 MHz band, the spurs (and the
#    markers of --at and a limit line, where pnkit has them), rendered at
#    1200 px and at 390 px (a phone).  From each picture: the legend box
#    shown whole, its four edges drawn inside the screenshot and no text
#    reaching its right edge; each curve's line in the legend told apart
#    from every other by its colour or its dash pattern as drawn (runs of
#    pixels along the line), and in the colour the curve is drawn in.  At
#    1200 px every curve's colour is in the plot area.  At 390 px the
#    chart's texts are at least 11 CSS px (sizes read back in the browser)
#    and the RMS jitter column is on screen, and so is the spot tables'
#    column marking the offsets of --at.  The A4 print has no page
#    before the last that is mostly blank.
# Run in the work folder, so that the page names the files as unit1.nrv
# and so on.
overlay_args=()
pnkit_path=$(realpath "$pnkit")
for i in $(seq 1 12); do
  "$pnkit" math shift samples/sample.res --by "$((-5 * (i - 1)))" -o "$work/unit$i.nrv" 2>/dev/null ||
    fail "pnkit math shift failed"
  overlay_args+=("unit$i.nrv")
done
for i in $(seq 1 12); do overlay_args+=(--label "Unit $i, $((-5 * (i - 1))) dB"); done
overlay_args+=(--band 12k:20M --spur-lines)
report_help=$("$pnkit" report --help)
markers=0
if grep -q -- "--at " <<<"$report_help"; then overlay_args+=(--at 1k,100k); markers=1; fi
limits=0
if grep -q -- "--limit " <<<"$report_help"; then
  overlay_args+=(--limit 1:-40,1k:-120,100k:-170,40M:-170)
  limits=1
fi
(cd "$work" && "$pnkit_path" report "${overlay_args[@]}" -o overlay.html 2>overlay.log) ||
  fail "pnkit report of the overlay failed: $(tail -3 "$work/overlay.log")"

# The page is shown in a frame of the width wanted, as a phone shows it
# (Chromium's headless window is at least 500 px wide; the frame's width
# is what the page's own rules see).  The screenshot is of that frame.
# With a script of the test's own, the frame page's host writes what the
# browser laid out into itself, read back from --dump-dom: the legend shown
# (the chart's own box, or on a phone the list below the chart), each of
# its lines with its colour and dash pattern as computed, every curve's,
# the smallest text of the chart as drawn, and the RMS jitter headings.
measure_script='<script>
function measure() {
  var frame = document.getElementById("page"), doc = frame.contentDocument, win = frame.contentWindow;
  var out = [];
  function box(e) {
    var b = e.getBoundingClientRect();
    return [b.left, b.top, b.right, b.bottom].map(function (v) { return v.toFixed(1); }).join(" ");
  }
  function shown(e) { return e.getClientRects().length > 0 && win.getComputedStyle(e).visibility != "hidden"; }
  function style(e) {
    var s = win.getComputedStyle(e);
    return s.stroke.replace(/ /g, "") + " " + (s.strokeDasharray || "none").replace(/ /g, "");
  }
  out.push("viewport " + doc.documentElement.clientWidth);
  var svg = doc.querySelector("svg.pn-chart");
  out.push("chart " + box(svg));
  var scale = svg.getScreenCTM().a, smallest = 1e9, which = "";
  svg.querySelectorAll("text").forEach(function (t) {
    if (!shown(t) || t.textContent.trim() == "") return;
    var size = parseFloat(win.getComputedStyle(t).fontSize) * scale;
    if (size < smallest) { smallest = size; which = t.textContent; }
  });
  out.push("smallest " + smallest.toFixed(2) + " " + which);
  var legend = svg.querySelector(".legend rect"), lines, texts;
  if (legend && shown(legend)) {
    lines = svg.querySelectorAll(".legend line.swatch");
    texts = svg.querySelectorAll(".legend text");
  } else {
    legend = doc.querySelector("ul.curve-key");
    lines = legend.querySelectorAll("line");
    texts = legend.querySelectorAll("li");
  }
  out.push("legend " + box(legend));
  var right = 0;
  texts.forEach(function (t) {
    var r = doc.createRange();
    r.selectNodeContents(t);
    right = Math.max(right, r.getBoundingClientRect().right);
  });
  out.push("text_right " + right.toFixed(1));
  lines.forEach(function (l) { out.push("swatch " + box(l) + " " + style(l)); });
  svg.querySelectorAll("polyline.curve").forEach(function (p) { out.push("curve " + style(p)); });
  svg.querySelectorAll(".limit").forEach(function (p) { if (shown(p)) out.push("limit " + style(p)); });
  doc.querySelectorAll("table.limits tbody tr").forEach(function (tr) {
    var result = tr.querySelector("td.pass, td.fail");
    out.push("limit_row " + (result ? result.textContent : "none"));
  });
  doc.querySelectorAll("table.jitter th").forEach(function (th) {
    if (th.textContent == "RMS jitter") out.push("column " + box(th));
  });
  doc.querySelectorAll("table.spot").forEach(function (table) {
    var asked = 0;
    table.querySelectorAll("td").forEach(function (td) { if (td.textContent == "yes") asked++; });
    table.querySelectorAll("th").forEach(function (th) {
      if (th.textContent == "Asked for") out.push("asked_column " + box(th) + " " + asked);
    });
  });
  var pre = document.createElement("pre");
  pre.id = "measured";
  pre.textContent = String.fromCharCode(10) + out.join(String.fromCharCode(10)) + String.fromCharCode(10);
  document.body.appendChild(pre);
}
</script>'
framed_page() {  # width height out [script]
  { echo '<!DOCTYPE html><html><head><meta charset="utf-8"/>'
    if [ -n "${4:-}" ]; then echo "$4"; fi
    echo '</head><body style="margin:0">'
    printf '<iframe id="page" style="border:0;display:block;width:%dpx;height:%dpx"%s srcdoc="' \
      "$1" "$2" "${4:+ onload=\"measure()\"}"
    sed 's/&/\&amp;/g; s/"/\&quot;/g' "$work/overlay.html"
    echo '"></iframe></body></html>'; } >"$3"
}

# The pixels of a screenshot's row, from x0 to x1 - 1, as "r g b" lines.
row_pixels() {  # png y x0 x1
  convert "$1" -crop "$(($4 - $3))x1+$3+$2" +repage -depth 8 txt:- |
    sed -n 's/^[0-9]*,[0-9]*: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}
# The line of a legend as drawn along one row: its colour (that of the
# pixel furthest from the fill behind it: the ends of short dashes are
# blended), the lengths of the inked and blank runs from its start
# ("-" first when it starts blank) and the number of inked pixels:
# "#rrggbb 8,4,8,4,8 32".
line_signature() {
  awk 'function d2(r, g, b) { return (r - 250) ^ 2 + (g - 250) ^ 2 + (b - 250) ^ 2 }
       { d = d2($1, $2, $3); ink = d > 90 * 90 ? 1 : 0
         if (ink) n++
         if (d > best) { best = d; br = $1; bg = $2; bb = $3 }
         if (NR == 1) { first = ink; len = 0 } else if (ink != last) { runs = runs len ","; len = 0 }
         len++; last = ink }
       END { if (n == 0) { print "none -"; exit }
             printf "#%02x%02x%02x %s%s%d %d\n", br, bg, bb, (first ? "" : "-"), runs, len, n }'
}
css_hex() {  # rgb(0,114,178) -> #0072b2
  sed 's/rgb(\([0-9]*\),\([0-9]*\),\([0-9]*\))/\1 \2 \3/' <<<"$1" | awk '{ printf "#%02x%02x%02x\n", $1, $2, $3 }'
}
colour_distance() {  # #rrggbb #rrggbb
  awk -v a="$1" -v b="$2" 'function h(s, i) { return index("0123456789abcdef", substr(s, i, 1)) - 1 }
    function c(s, i) { return 16 * h(s, i) + h(s, i + 1) }
    BEGIN { print int(sqrt((c(a, 2) - c(b, 2)) ^ 2 + (c(a, 4) - c(b, 4)) ^ 2 + (c(a, 6) - c(b, 6)) ^ 2)) }'
}
# Two runs lists alike: as many runs, each within a pixel of the other's.
runs_alike() {
  awk -v a="$1" -v b="$2" 'BEGIN { n = split(a, x, ","); m = split(b, y, ",")
    if (n != m) exit 1
    for (i = 1; i <= n; i++) { d = x[i] - y[i]; if (d < -1 || d > 1) exit 1 }
    exit 0 }'
}

check_overlay() {  # width height name
  local width=$1 height=$2 name=$3 png=$work/overlay_$3.png measured=$work/overlay_$3.txt
  local window=$((width > 600 ? width : 600))
  framed_page "$width" "$height" "$work/overlay_$name.html"
  framed_page "$width" "$height" "$work/overlay_${name}_measure.html" "$measure_script"
  browser --window-size="$window,$height" --screenshot="$work/overlay_${name}_window.png" \
    "file://$work/overlay_$name.html" >/dev/null 2>"$work/overlay_$name.log" ||
    fail "chromium failed on the overlay at $width px"
  convert "$work/overlay_${name}_window.png" -crop "${width}x$height+0+0" +repage "$png"
  rm -f "$work/overlay_${name}_window.png"
  browser --window-size="$window,$height" --dump-dom "file://$work/overlay_${name}_measure.html" \
    2>/dev/null | sed -n '/<pre id="measured">/,/<\/pre>/p' >"$measured"
  grep -q '^legend ' "$measured" || fail "the overlay at $width px: nothing measured"
  local viewport
  viewport=$(awk '$1 == "viewport" { print $2 }' "$measured")
  [ "$viewport" -eq "$width" ] || fail "the overlay at $width px: the viewport is $viewport px wide"

  # The legend box: inside the picture, each edge drawn in the border's
  # grey along its length, and no text in the strip just inside its right
  # edge, nor past it.
  local l t r b shot_w shot_h
  read -r l t r b < <(awk '$1 == "legend" { printf "%d %d %d %d\n", $2 + 0.5, $3 + 0.5, $4 + 0.5, $5 + 0.5 }' "$measured")
  shot_w=$(convert "$png" -format %w info:); shot_h=$(convert "$png" -format %h info:)
  [ "$l" -ge 0 ] && [ "$t" -ge 0 ] && [ "$r" -le "$shot_w" ] && [ "$b" -le "$shot_h" ] ||
    fail "the overlay at $width px: the legend ($l,$t)-($r,$b) is not all in the ${shot_w}x${shot_h} picture"
  edge_grey() {  # x0 y0 w h: the share of pixels of the border's grey, of the best of 3 lines
    local best=0 share k
    for k in -1 0 1; do
      if [ "$3" -eq 1 ]; then
        share=$(convert "$png" -crop "1x$4+$(($1 + k))+$2" +repage -depth 8 txt:- | awk -F'[(),]' \
          'NR > 1 { n++; if ($3 < 225 && $3 > 140 && $4 < 225 && $4 > 140) g++ } END { print int(100 * g / n) }')
      else
        share=$(convert "$png" -crop "$3x1+$1+$(($2 + k))" +repage -depth 8 txt:- | awk -F'[(),]' \
          'NR > 1 { n++; if ($3 < 225 && $3 > 140 && $4 < 225 && $4 > 140) g++ } END { print int(100 * g / n) }')
      fi
      [ "$share" -gt "$best" ] && best=$share
    done
    echo "$best"
  }
  local left top right bottom
  left=$(edge_grey "$l" "$((t + 3))" 1 "$((b - t - 6))")
  right=$(edge_grey "$((r - 1))" "$((t + 3))" 1 "$((b - t - 6))")
  top=$(edge_grey "$((l + 3))" "$t" "$((r - l - 6))" 1)
  bottom=$(edge_grey "$((l + 3))" "$((b - 1))" "$((r - l - 6))" 1)
  echo "test_report: overlay at $width px: legend ($l,$t)-($r,$b), edges drawn $left/$top/$right/$bottom % (left/top/right/bottom)"
  for share in "$left" "$top" "$right" "$bottom"; do
    [ "$share" -ge 90 ] || fail "the overlay at $width px: an edge of the legend box is not drawn whole (see $png)"
  done
  local text_right strip_ink
  text_right=$(awk '$1 == "text_right" { printf "%d\n", $2 + 0.5 }' "$measured")
  [ "$text_right" -le "$((r - 2))" ] || fail "the overlay at $width px: legend text runs to x=$text_right, past the box's edge at $r"
  strip_ink=$(convert "$png" -crop "4x$((b - t - 6))+$((r - 6))+$((t + 3))" +repage -colorspace gray \
    -threshold 60% -format "%[fx:round((1-mean)*w*h)]" info:)
  [ "$strip_ink" -eq 0 ] || fail "the overlay at $width px: $strip_ink dark pixels just inside the legend's right edge"

  # The legend's lines as drawn: each in its curve's colour, every pair
  # told apart by colour or dashes.
  local count=0 signatures=() colours=() i j
  while read -r x0 y0 x1 _ stroke _; do
    local best="" best_n=0 y sig n
    for y in $((y0 - 1)) "$y0" $((y0 + 1)); do
      sig=$(row_pixels "$png" "$y" "$x0" "$x1" | line_signature)
      n=${sig##* }
      if [ "$n" != "-" ] && [ "$n" -gt "$best_n" ]; then best=$sig; best_n=$n; fi
    done
    [ -n "$best" ] || fail "the overlay at $width px: legend line $((count + 1)) is not drawn"
    local drawn=${best%% *} expected distance
    expected=$(css_hex "$stroke")
    distance=$(colour_distance "$drawn" "$expected")
    [ "$distance" -le 70 ] ||
      fail "the overlay at $width px: legend line $((count + 1)) is drawn in $drawn, its curve in $expected"
    signatures+=("$(cut -d' ' -f2 <<<"$best")"); colours+=("$drawn")
    count=$((count + 1))
  done < <(awk '$1 == "swatch" { printf "%d %d %d %d %s %s\n", $2 + 0.5, $3 + 0.5, $4 + 0.5, $5, $6, $7 }' "$measured")
  [ "$count" -eq $((12 + limits)) ] ||
    fail "the overlay at $width px: the legend has $count lines, not $((12 + limits)) (12 curves, $limits limit)"
  for ((i = 0; i < count; i++)); do
    for ((j = i + 1; j < count; j++)); do
      if [ "$(colour_distance "${colours[i]}" "${colours[j]}")" -le 40 ] &&
         runs_alike "${signatures[i]}" "${signatures[j]}"; then
        fail "the overlay at $width px: legend lines $((i + 1)) and $((j + 1)) look alike (${colours[i]} ${signatures[i]})"
      fi
    done
  done
  echo "test_report: overlay at $width px: $count legend lines told apart: $(for ((i = 0; i < count; i++)); do printf '%s %s; ' "${colours[i]}" "${signatures[i]}"; done)"

  # The curves themselves: twelve different pairs of colour and dashes.
  local pairs
  pairs=$(awk '$1 == "curve" { print $2, $3 }' "$measured" | sort -u | wc -l)
  [ "$pairs" -eq 12 ] || fail "the overlay at $width px: the curves have $pairs different styles, not 12"
  if [ "$limits" -eq 1 ]; then
    grep -q '^limit ' "$measured" || fail "the overlay at $width px: the limit line is not drawn"
    [ "$(grep -c '^limit_row \(PASS\|FAIL\)$' "$measured")" -eq 12 ] ||
      fail "the overlay at $width px: the limits' section has not a PASS or FAIL for each of the 12 curves"
    echo "test_report: overlay at $width px: the limit drawn; $(grep -c '^limit_row FAIL' "$measured") of 12 curves fail it"
  fi
}

check_overlay 1200 1700 wide
# At 1200 px every curve's colour is in the plot area (the top of the chart).
read -r cl ct cr _ < <(awk '$1 == "chart" { printf "%d %d %d %d\n", $2, $3, $4, $5 }' "$work/overlay_wide.txt")
for stroke in $(awk '$1 == "curve" { print $2 }' "$work/overlay_wide.txt" | sort -u); do
  hex=$(css_hex "$stroke")
  pixels=$(convert "$work/overlay_wide.png" -crop "$((cr - cl))x$(((cr - cl) * 440 / 960))+$cl+$((ct + (cr - cl) * 58 / 960))" \
    +repage -fuzz 12% -fill black -opaque "$hex" -fill white +opaque black -colorspace gray \
    -format "%[fx:round((1-mean)*w*h)]" info:)
  [ "$pixels" -ge 300 ] || fail "the overlay at 1200 px: the curve colour $hex has $pixels pixels in the plot area"
done

check_overlay 390 1000 phone
smallest=$(awk '$1 == "smallest" { print $2 }' "$work/overlay_phone.txt")
echo "test_report: overlay at 390 px: the smallest text of the chart is $smallest px ($(awk '$1 == "smallest" { $1 = $2 = ""; print }' "$work/overlay_phone.txt" | sed 's/^ *//'))"
awk -v s="$smallest" 'BEGIN { exit !(s >= 11) }' || fail "the overlay at 390 px: a text of the chart is $smallest px, below 11"
while read -r _ _ right _; do
  awk -v r="$right" 'BEGIN { exit !(r <= 390) }' || fail "the overlay at 390 px: the RMS jitter column ends at $right px, off the screen"
done < <(grep '^column ' "$work/overlay_phone.txt" | cut -d' ' -f2-)
[ "$(grep -c '^column ' "$work/overlay_phone.txt")" -eq 12 ] || fail "the overlay at 390 px: not 12 RMS jitter columns"
# The offsets of --at in each spot table, marked in a column of their own
# that stays on screen: 1 kHz and 100 kHz, both decade offsets of the
# sample, each listed once.
if [ "$markers" -eq 1 ]; then
  while read -r _ _ right _ asked; do
    awk -v r="$right" 'BEGIN { exit !(r <= 390) }' || fail "the overlay at 390 px: a spot table's column of the offsets asked for ends at $right px, off the screen"
    [ "$asked" -eq 2 ] || fail "the overlay at 390 px: a spot table marks $asked offsets as asked for, not 2 (1k, 100k)"
  done < <(grep '^asked_column ' "$work/overlay_phone.txt" | cut -d' ' -f2-)
  [ "$(grep -c '^asked_column ' "$work/overlay_phone.txt")" -eq 12 ] ||
    fail "the overlay at 390 px: not 12 spot tables with the offsets asked for"
  echo "test_report: overlay at 390 px: each spot table marks 1 kHz and 100 kHz as asked for, its column on screen"
fi

browser --no-pdf-header-footer --print-to-pdf="$work/overlay.pdf" "file://$work/overlay.html" \
  >/dev/null 2>"$work/overlay_pdf.log" || fail "chromium failed to print the overlay"
check_print "$work/overlay.pdf" overlay

if [ -n "$keep_dir" ]; then
  convert "$work/overlay_wide.png" -crop 1200x1650+0+0 +repage -resize 800x +dither -colors 64 \
    "PNG8:$keep_dir/overlay_report.png"
  convert "$work/overlay_phone.png" -crop 390x800+0+0 +repage +dither -colors 64 \
    "PNG8:$keep_dir/overlay_report_phone.png"
  echo "test_report: pictures in $keep_dir/overlay_report.png, overlay_report_phone.png"
fi

# TEST_REPORT_KEEP=DIR keeps the work folder's pictures there, to look at.
if [ -n "${TEST_REPORT_KEEP:-}" ]; then cp "$work/"*.png "$TEST_REPORT_KEEP/"; fi
echo "test_report: passed"
