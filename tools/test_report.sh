#!/usr/bin/env bash
# Renders the report of the bundled sample with headless Chromium and checks
# what a reader would see:
#   1. the page parses as XHTML (Chromium shows a parser error otherwise),
#      holds the chart with its curve and refers to no other file;
#   2. loading it as HTML logs no error (no console message, no failed
#      load: the page needs no other file);
#   3. the screenshot's chart area is drawn: enough dark pixels, and enough
#      of the first curve's colour;
#   4. it prints to PDF (A4);
#   5. the summary page of 200 result files (pnkit summary -o OUT.html):
#      a sparkline drawn in every row that has a curve (in the DOM, and its
#      colour in the screenshot's curve column), and a click on a column
#      heading sorting the rows: the page's own script run in the browser,
#      the order read back from the DOM after one click and after two.
#
#   tools/test_report.sh [<build-dir>] [<png>]
#
# The build directory (default build/) holds a built pnkit (and
# bench/make_res_folder, for the summary page).  With a second
# argument the top of the screenshot is kept there, as docs/sample_report.png
# is made: tools/test_report.sh build docs/sample_report.png
# Needs chromium and ImageMagick (tools/install_deps.sh all).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=${1:-build}
keep_png=${2:-}
pnkit=$build/pnkit/cli/pnkit

fail() { echo "test_report: $*" >&2; exit 1; }
[ -x "$pnkit" ] || fail "no $pnkit (build the target pnkit first)"
for tool in chromium convert; do
  command -v "$tool" >/dev/null || fail "$tool not found (tools/install_deps.sh all installs it)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pnkit_report.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

"$pnkit" report samples/sample.res -o "$work/report.html" --spurs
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

# 4. Printed on A4.
browser --no-pdf-header-footer --print-to-pdf="$work/report.pdf" "file://$work/report.html" \
  >"$work/pdf.out" 2>"$work/pdf.log" || fail "chromium failed to print: $(tail -5 "$work/pdf.log")"
[ -s "$work/report.pdf" ] || fail "no PDF"
if command -v pdfinfo >/dev/null; then
  pdfinfo "$work/report.pdf" | grep -E "^(Pages|Page size)" | sed 's/^/test_report: /'
fi

# The picture kept: the top 1000 px in 64 colours, small enough for the
# repository.
if [ -n "$keep_png" ]; then
  convert "$work/report.png" -crop 1000x1000+0+0 +repage +dither -colors 64 "PNG8:$keep_png"
  echo "test_report: screenshot in $keep_png ($(stat -c %s "$keep_png") bytes)"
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
echo "test_report: passed"
