#!/usr/bin/env bash
# Installs every Debian package the project builds, runs and tests with.
# Safe to run again: it installs only what is missing and says nothing when all is there.
set -euo pipefail

packages=(
  # build tools (clang builds the sanitizer tests and the fuzz targets, lld links them)
  build-essential cmake ninja-build ccache pkg-config git clang llvm lld
  # a decimal-comma locale, so the locale-free number tests run
  locales
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
  # media
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  # FFmpeg's audio filters: the sound effect benchmarks compare against them
  libavfilter-dev
  # the ffmpeg and ffprobe programs: media tests read written files back, benchmarks compare against them
  ffmpeg
  # text
  libharfbuzz-dev libicu-dev libfreetype-dev libpng-dev libbrotli-dev libbz2-dev
  libfontconfig-dev fonts-open-sans
  # composite glyphs for the 3D text tests
  fonts-freefont-ttf
  # Hebrew and Arabic for the mixed-direction shaping tests, and the text tests' fallback face
  fonts-dejavu-core
  # the URW base-35 families (Type 1 and OpenType files of each) that fontconfig maps Arial, Helvetica
  # and Times to on Debian: the font list must choose the OpenType files
  fonts-urw-base35
  # checking the fetched Geist package
  openssl
  # data, compression, network
  libcurl4-openssl-dev nlohmann-json3-dev zlib1g-dev libzstd-dev libzip-dev
  libstb-dev libtinyexr-dev libtinygltf-dev libxml2-dev
  # OpenEXR reads the EXR environments (every compression, DWAA and DWAB among them)
  libopenexr-dev
  # scripting and cryptography
  libmozjs-102-dev node-acorn libsodium-dev libargon2-dev
  # drawing, window, geometry
  libcairo2-dev libpixman-1-dev librsvg2-dev libsdl2-dev libpolyclipping-dev
  libglu1-mesa-dev libosmesa6-dev
  # the tests of the whole program drive its window on Xvfb through Xlib and XTest
  libx11-dev libxtst-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "Generating the de_DE.UTF-8 locale"
  if ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  fi
  $sudo locale-gen >/dev/null
fi

# The interface fonts: Geist and Geist Mono from the npm package "geist" at a
# pinned version, checked against its published sha512, with the variable
# fonts kept as Geist.ttf and GeistMono.ttf in the user's cache, and the
# package's licence text as Geist-LICENSE.txt for the fonts' notice. The build
# copies them (and Open Sans from fonts-open-sans) into build/.../assets/fonts
# and the licence into build/.../assets/licenses.
geist_version=1.10.0
geist_integrity="sha512-se//HRh8eqvCv5jtWppNgmtAegg9tDHEfLJJcd7uJTDD0PLNwD3HcLQISGXzksmKGEEqSOK2mAxU3foHLI1fjQ=="
font_cache="${XDG_CACHE_HOME:-$HOME/.cache}/oxle-zenthary"
font_dir="$font_cache/fonts"
if [ ! -s "$font_dir/Geist.ttf" ] || [ ! -s "$font_dir/GeistMono.ttf" ] || [ ! -s "$font_dir/Geist-LICENSE.txt" ] \
   || [ "$(cat "$font_dir/geist-version" 2>/dev/null)" != "$geist_version" ]; then
  if ! command -v npm >/dev/null; then
    echo "Installing: npm"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends npm >/dev/null
  fi
  echo "Fetching the Geist fonts ($geist_version)"
  mkdir -p "$font_cache" "$font_dir"
  tarball="$font_cache/geist-$geist_version.tgz"
  if [ ! -s "$tarball" ]; then
    (cd "$font_cache" && npm pack "geist@$geist_version" --silent >/dev/null)
  fi
  actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
  if [ "$actual" != "$geist_integrity" ]; then
    rm -f "$tarball"
    echo "The Geist package does not match its pinned checksum; nothing was installed." >&2
    exit 1
  fi
  unpack=$(mktemp -d)
  tar -xzf "$tarball" -C "$unpack" package/dist/fonts/geist-sans/Geist-Variable.ttf \
    package/dist/fonts/geist-mono/GeistMono-Variable.ttf package/LICENSE.txt
  cp "$unpack/package/dist/fonts/geist-sans/Geist-Variable.ttf" "$font_dir/Geist.ttf"
  cp "$unpack/package/dist/fonts/geist-mono/GeistMono-Variable.ttf" "$font_dir/GeistMono.ttf"
  cp "$unpack/package/LICENSE.txt" "$font_dir/Geist-LICENSE.txt"
  rm -rf "$unpack"
  echo "$geist_version" > "$font_dir/geist-version"
fi
