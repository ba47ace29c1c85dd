#!/usr/bin/env bash
# Installs the Debian packages the build, tests, benchmarks and fuzz targets
# need. Idempotent: does nothing when every package is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config  # toolchain
  libgtest-dev                                   # unit tests
  liblua5.4-dev zlib1g-dev                       # benchmark references (interpreter, LZW)
  tcc lua5.4 luajit                              # compiler and script benchmark references
  clang libclang-rt-14-dev                       # libFuzzer targets
  libsdl2-dev                                    # window, events, input, message boxes
  libonig-dev                                    # regular expressions
  libfreetype-dev libfontconfig-dev fonts-ipafont-gothic  # text of the Debug Output window
  libpng-dev libjpeg62-turbo-dev                 # image files
  libpixman-1-dev                                # graphics benchmark reference
)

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
