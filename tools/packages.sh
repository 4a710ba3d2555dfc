#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
#   tools/packages.sh build    - what building and running the program needs
#   tools/packages.sh test     - that plus what the tests need
#   tools/packages.sh ci       - that plus the sanitizer and fuzzing build (clang)
set -euo pipefail

build_packages=(
    g++ make cmake ninja-build pkg-config ccache patch
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev libmpg123-dev libpng-dev libjpeg-dev zlib1g-dev libcurl4-openssl-dev
    libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev
    libssl-dev libpcre2-dev
    fonts-font-awesome fonts-open-sans fonts-quicksand
    xvfb xauth xdg-utils
)
test_packages=(
    libgtest-dev libgmock-dev
    libebur128-dev ffmpeg sox espeak-ng mpg123 flac vorbis-tools
    imagemagick xdotool x11-utils
    curl yt-dlp
)
ci_packages=(
    clang libclang-rt-14-dev llvm
)

wanted=("${build_packages[@]}")
case "${1:-build}" in
    test) wanted+=("${test_packages[@]}") ;;
    ci)   wanted+=("${test_packages[@]}" "${ci_packages[@]}") ;;
esac

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ "${#missing[@]}" -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
