#!/usr/bin/env bash
# Takes a screenshot of folio's main window on each of its pages under a
# virtual X display and writes them to docs/folio-split.png,
# docs/folio-merge.png and docs/folio-options.png; then pictures of every
# dialog (docs/folio-dialog-*.png), shown one by one on the same display by
# the window tests' picture case.
#
# The program runs from a temporary folder (its settings file and result log
# land there); the lists are filled through the program's own "Add Files..."
# dialog with copies of the bundled sample, and the start page is chosen
# with the settings file's TabSheet key.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v import >/dev/null || need+=(imagemagick)
command -v xdotool >/dev/null || need+=(xdotool)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
bash scripts/deps.sh

build=${BUILD_DIR:-build-shot}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLIO_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target folio folio_tests_desktop_qt >/dev/null

# A fixed, short folder keeps the paths shown in the lists readable.
work="${TMPDIR:-/tmp}/folio-screens"
rm -rf "$work"
mkdir -p "$work"
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/bin" "$work/Documents/reports"
cp "$build/desktop/qt/folio" "$build/desktop/qt/help.html" "$work/bin/"
for name in annual-report chapter-01 chapter-02 invoices-2024; do
  cp tests/fixtures/sample/sample.pdf "$work/Documents/reports/$name.pdf"
done

# Xvfb picks a free display number and writes it to the file.
Xvfb -displayfd 3 -screen 0 1000x640x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

# Adds every sample to the list of the page shown, through File > Add Files...
add_samples() {
  local win=$1
  xdotool mousemove --window "$win" 400 300
  xdotool windowfocus --sync "$win"
  sleep 0.3
  xdotool key --clearmodifiers alt+f
  sleep 0.5
  xdotool key Down Return       # "Add Files..." is the first command
  sleep 1
  xdotool type --delay 5 "$work/Documents/reports/"
  xdotool key Return
  sleep 0.6
  xdotool type --delay 5 '"annual-report.pdf" "chapter-01.pdf" "chapter-02.pdf" "invoices-2024.pdf"'
  xdotool key Return
  sleep 1
}

shoot() {  # tab, output file, fill lists
  local tab=$1 out=$2 fill=$3
  printf '[splitPublic]\nTabSheet=%s\n' "$tab" > "$work/bin/zorvoset.ini"
  (cd "$work/Documents" && exec "$work/bin/folio" 2>>"$work/folio.err") &
  app_pid=$!
  local win=""
  for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --name '^Folio PDF Split and Merge$' 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "folio did not show its window" >&2; cat "$work/folio.err" >&2; exit 1; }
  sleep 0.8
  if [ "$fill" = yes ]; then add_samples "$win"; fi
  import -window root -crop "$(xdotool getwindowgeometry --shell "$win" | awk -F= '
      /^WIDTH/{w=$2} /^HEIGHT/{h=$2} /^X/{x=$2} /^Y/{y=$2} END{printf "%dx%d+%d+%d", w, h, x, y}')" \
      +repage "$root/docs/$out"
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  echo "docs/$out"
}

shoot 1 folio-split.png yes
shoot 2 folio-merge.png yes
shoot 5 folio-options.png no

# The dialogs, each over a plain backdrop, with the sample folder as the one
# they name and the folder chooser opened on it.
FOLIO_SHOT_DIR="$root/docs" FOLIO_SHOT_DOCS="$work/Documents" QT_QPA_PLATFORM=xcb \
  "$build/tests/folio_tests_desktop_qt" --gtest_filter='DialogScreens.*' >"$work/dialogs.out" 2>&1 ||
  { cat "$work/dialogs.out" >&2; exit 1; }
ls docs/folio-dialog-*.png
