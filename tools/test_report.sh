#!/usr/bin/env bash
# Renders the report of the bundled sample with headless Chromium and checks
# what a reader would see:
#   1. the page parses as XHTML (Chromium shows a parser error otherwise),
#      holds the chart with its curve and refers to no other file;
#   2. loading it as HTML logs no error (no console message, no failed
#      load: the page needs no other file);
#   3. the screenshot's chart area is drawn: enough dark pixels, and enough
#      of the first curve's colour;
#   4. it prints to PDF (A4).
#
#   tools/test_report.sh [<build-dir>] [<png>]
#
# The build directory (default build/) holds a built pnkit.  With a second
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
echo "test_report: passed"
