#!/usr/bin/env bash
# Installs the Debian packages one purpose needs: run (build and play), test
# (run + the tests), bench (run + the benchmark references), fuzz (run + the
# fuzzing toolchain). Idempotent: does nothing when every package is present.
#
#   scripts/install-deps.sh [run|test|bench|fuzz]   (default: test)
set -euo pipefail

run=(
  build-essential cmake ninja-build pkg-config  # toolchain
  libsdl2-dev                                    # window, events, input, message boxes
  libonig-dev                                    # regular expressions
  libfreetype-dev libfontconfig-dev              # text: FreeType faces found through fontconfig
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-core  # Japanese Gothic and Mincho, a Latin family
  libpng-dev libjpeg62-turbo-dev                 # image files
  libvorbis-dev                                  # Ogg Vorbis sounds
  libfluidsynth-dev timgm6mb-soundfont           # MIDI: a synthesizer and a small General MIDI sound font
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev  # movies: FFmpeg demuxers, decoders and converters
)
test=(
  libgtest-dev                                   # unit tests (difftest uses the toolchain's gcc)
  xvfb openbox libx11-dev                        # window tests: a private X server and window manager
  ffmpeg                                         # sound and movie files made at test time
)
bench=(
  liblua5.4-dev zlib1g-dev                       # interpreter and LZW references
  tcc lua5.4 luajit                              # compiler and script references
  libpixman-1-dev                                # graphics reference
)
fuzz=(clang libclang-rt-14-dev)                  # libFuzzer targets

case "${1:-test}" in
  run) packages=("${run[@]}") ;;
  test) packages=("${run[@]}" "${test[@]}") ;;
  bench) packages=("${run[@]}" "${test[@]}" "${bench[@]}") ;;
  fuzz) packages=("${run[@]}" "${fuzz[@]}") ;;
  *) echo "usage: $0 [run|test|bench|fuzz]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
