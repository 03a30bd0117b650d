#!/usr/bin/env bash
# Takes pictures of folio as a new user sees it, under a virtual X display
# with a window manager (openbox) running, driven by xdotool:
#   docs/folio-split.png    the split list filled by "Add Directories..."
#   docs/folio-adding.png   the "Adding Files..." box during that add
#   docs/folio-merge.png    the merge list
#   docs/folio-failed.png   the notice after a merge whose only input failed
#   docs/folio-stopped.png  the notice after a split stopped in the middle
#   docs/folio-options.png  the Options page
# then pictures of every dialog (docs/folio-dialog-*.png), shown one by one
# on the same display by the window tests' picture case.
#
# The program runs from a temporary folder (its settings file and result log
# land there, starting from no settings file); the files listed are the PDF
# manuals installed under /usr/share/doc, copied into a "library" folder.
# FOLIO_SHOT_DISPLAY=N uses display :N instead of a free one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v import >/dev/null || need+=(imagemagick)
command -v xdotool >/dev/null || need+=(xdotool)
command -v openbox >/dev/null || need+=(openbox)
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
wm_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/bin" "$work/Documents/library" "$work/out"
cp "$build/desktop/qt/folio" "$build/desktop/qt/help.html" "$work/bin/"
find -L /usr/share/doc -name '*.pdf' -size +20k -exec cp -L {} "$work/Documents/library/" \;
count=$(find "$work/Documents/library" -name '*.pdf' | wc -l)
[ "$count" -ge 3 ] || { echo "fewer than three PDF manuals under /usr/share/doc" >&2; exit 1; }
# The largest manual is split and stopped in the middle; one of them,
# encrypted with AES-256, is the input of a merge that fails.
big=$(ls -S "$work/Documents/library"/*.pdf | head -1)
small=$(ls -Sr "$work/Documents/library"/*.pdf | head -1)
qpdf --encrypt u o 256 -- "$small" "$work/Documents/secret-aes256.pdf"
cp "$small" "$work/out/merged.pdf"

if [ -n "${FOLIO_SHOT_DISPLAY:-}" ]; then
  Xvfb ":$FOLIO_SHOT_DISPLAY" -screen 0 1000x640x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  echo "$FOLIO_SHOT_DISPLAY" > "$work/display"
else
  # Xvfb picks a free display number and writes it to the file.
  Xvfb -displayfd 3 -screen 0 1000x640x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
fi
export DISPLAY=":$(head -1 "$work/display")"
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 1

# Starts folio with the given settings file text; sets win.
start_folio() {
  printf '[splitPublic]\n%b' "$1" > "$work/bin/zorvoset.ini"
  (cd "$work/Documents" && HOME="$work" exec "$work/bin/folio" 2>>"$work/folio.err") &
  app_pid=$!
  win=""
  for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --name '^Folio PDF Split and Merge$' 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "folio did not show its window" >&2; cat "$work/folio.err" >&2; exit 1; }
  sleep 0.8
  xdotool windowactivate --sync "$win"
  sleep 0.3
}
stop_folio() {
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}
shoot() {  # output file: the main window's area of the screen
  import -window root -crop "$(xdotool getwindowgeometry --shell "$win" | awk -F= '
      /^WIDTH/{w=$2} /^HEIGHT/{h=$2} /^X/{x=$2} /^Y/{y=$2} END{printf "%dx%d+%d+%d", w, h, x, y}')" \
      +repage "$root/docs/$1"
  echo "docs/$1"
}
# File > the n-th command (1 Add Files..., 2 Add Directories..., 3 Start).
file_command() {
  xdotool key --clearmodifiers alt+f
  sleep 0.4
  for _ in $(seq "$1"); do xdotool key Down; done
  xdotool key Return
  sleep 1
}
# Adds files of one folder through File > Add Files...
add_files() {  # folder, quoted names
  file_command 1
  xdotool type --delay 5 "$1/"
  xdotool key Return
  sleep 0.6
  xdotool type --delay 5 "$2"
  xdotool key Return
  sleep 1.5
}
# The Start/Stop button of the page shown.
press_start() { xdotool mousemove --window "$win" 310 476 click 1; }
wait_notice() {
  for _ in $(seq 300); do
    xdotool search --onlyvisible --name '^Notice$' >/dev/null 2>&1 && { sleep 0.5; return 0; }
    sleep 0.1
  done
  echo "no notice shown" >&2
  exit 1
}

# The split list, filled by "Add Directories..." on the library (the folder
# chooser opens on the home folder, here the work folder); the wait box is
# taken while the files are read.
start_folio 'TabSheet=1\n'
file_command 2
xdotool key Right
sleep 0.3
xdotool type "Documents"
sleep 0.3
xdotool key Right
sleep 0.3
xdotool type "library"
sleep 0.3
xdotool key Return
for _ in $(seq 200); do
  xdotool search --onlyvisible --name '^Adding Files\.\.\.$' >/dev/null 2>&1 && break
  sleep 0.02
done
sleep 0.3
shoot folio-adding.png
for _ in $(seq 300); do
  xdotool search --onlyvisible --name '^Adding Files\.\.\.$' >/dev/null 2>&1 || break
  sleep 0.1
done
sleep 0.5
shoot folio-split.png
stop_folio

start_folio 'TabSheet=2\n'
add_files "$work/Documents/library" "$(cd "$work/Documents/library" && ls | head -6 | sed 's/.*/"&"/' | tr '\n' ' ')"
shoot folio-merge.png
stop_folio

# A merge whose only input is encrypted with AES-256, over an existing file:
# the file stays as it was and the window says the row failed.
before=$(md5sum < "$work/out/merged.pdf")
start_folio "TabSheet=2\nDefaultMergeDestinationFile=$work/out/merged.pdf\n"
add_files "$work/Documents" '"secret-aes256.pdf"'
press_start
wait_notice
shoot folio-failed.png
[ "$(md5sum < "$work/out/merged.pdf")" = "$before" ] || { echo "the destination was replaced" >&2; exit 1; }
grep -q 'Reason: AES-256' "$work/bin/Result.log" || { echo "no reason in the log" >&2; exit 1; }
stop_folio

# A split of the largest manual, stopped in the middle.
start_folio "TabSheet=1\nDefaultDestinationFolder=$work/out/split/\n"
add_files "$(dirname "$big")" "\"$(basename "$big")\""
press_start
# A split of the largest manual takes about a second; the stop comes well
# before its end.
sleep 0.3
press_start
wait_notice
shoot folio-stopped.png
grep -q 'Result= Stopped' "$work/bin/Result.log" || { echo "the stop is not logged" >&2; exit 1; }
stop_folio

start_folio 'TabSheet=5\n'
shoot folio-options.png
stop_folio
kill "$wm_pid" 2>/dev/null || true
wait "$wm_pid" 2>/dev/null || true
wm_pid=""

# The dialogs, each over a plain backdrop, with the sample folder as the one
# they name and the folder chooser opened on it.
FOLIO_SHOT_DIR="$root/docs" FOLIO_SHOT_DOCS="$work/Documents" QT_QPA_PLATFORM=xcb \
  "$build/tests/folio_tests_desktop_qt" --gtest_filter='DialogScreens.*' >"$work/dialogs.out" 2>&1 ||
  { cat "$work/dialogs.out" >&2; exit 1; }
ls docs/folio-dialog-*.png
