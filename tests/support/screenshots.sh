#!/usr/bin/env bash
# Pictures of windows under a virtual X display with a window manager (for
# the title bars), one PNG per window, for looking at the layout and the
# Chinese texts. A gallery program shows the window its argument names.
#   screenshots.sh <gallery program> <output folder> <window>...
# e.g. screenshots.sh build/normal/bin/forms_gallery shots main option message
set -euo pipefail
gallery=$1
out=$2
shift 2
mkdir -p "$out"
for window in "$@"; do
  xvfb-run -a -s "-screen 0 1024x640x24" bash -c '
    openbox & manager=$!
    sleep 1
    "$1" "$2" & shown=$!
    sleep 3
    import -window root "$3"
    kill "$shown" "$manager"
    wait "$shown" "$manager" || true
  ' shot "$gallery" "$window" "$out/$window.png"
  convert "$out/$window.png" -trim +repage "$out/$window.png"
  echo "$out/$window.png"
done
