#!/bin/bash
# Plays the demo game headless for SOAK_SECONDS (600) from a replay that goes
# round title, game and score table, and samples the process's memory and
# thread count every 10 seconds. Fails when, after the first minute, the
# resident memory grew by more than 8 MB or the thread count changed.
#
#   scripts/soak.sh BUILD_FOLDER
set -euo pipefail

build=${1:?usage: scripts/soak.sh BUILD_FOLDER}
seconds=${SOAK_SECONDS:-600}
folder=$(mktemp -d "${TMPDIR:-/tmp}/tamris-soak-XXXXXX")
trap 'kill $pid 2>/dev/null || true; rm -rf "$folder"' EXIT

cp "$build/examples/demo/demo.bin" "$build/examples/demo/demo.cfg" "$folder/"
# One round every 800 frames: start a 600-frame game at frame 30, steer,
# leave the score table at frame 760.
awk -v rounds=$((seconds * 60 / 800 + 2)) 'BEGIN {
  print "0 length 600"
  for (r = 0; r < rounds; r++) {
    c = r * 800
    print c + 30 " press RETURN"
    print c + 120 " hold RIGHT 60"
    print c + 200 " hold LEFT 120"
    print c + 400 " hold RIGHT 80"
    print c + 760 " press RETURN"
  }
}' > "$folder/replay.txt"

SDL_AUDIODRIVER=dummy "$build/src/tamris" --headless "$folder" > "$folder/log.txt" 2>&1 &
pid=$!

first_rss= first_threads=
echo "seconds  rss_kb  threads"
for ((t = 10; t <= seconds; t += 10)); do
  sleep 10
  if ! kill -0 $pid 2>/dev/null; then
    echo "soak: the game ended after $t s"; cat "$folder/log.txt"; exit 1
  fi
  rss=$(awk '/^VmRSS/ {print $2}' /proc/$pid/status)
  threads=$(awk '/^Threads/ {print $2}' /proc/$pid/status)
  echo "$t  $rss  $threads"
  if ((t == 60)); then first_rss=$rss first_threads=$threads; fi
done

if [[ -z $first_rss ]]; then echo "soak: run at least 60 seconds"; exit 2; fi
growth=$((rss - first_rss))
echo "after the first minute: memory grew by $growth kB, threads $first_threads -> $threads"
if ((growth > 8192)) || ((threads != first_threads)); then
  echo "soak: FAILED"; exit 1
fi
echo "soak: memory and threads flat"
