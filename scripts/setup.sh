#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Quick when they are already present.
set -euo pipefail
packages=(
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64
  wine64 xvfb xauth x11-apps imagemagick
  cmake ninja-build make googletest python3 zlib1g-dev libz-mingw-w64-dev
  zip unzip libarchive-tools 7zip clang llvm libclang-rt-14-dev locales bindfs
  time strace
)
# Node.js runs the npm producers of the fixtures; the machine's own will do, else Debian's.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=
  [ "$(id -u)" = 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The npm packages whose archives the tests take (tests/npm: versions and checksums in its lock file).
npm_dir=$(dirname "$0")/../tests/npm
if [ ! -f "$npm_dir/node_modules/.package-lock.json" ] || ! cmp -s "$npm_dir/package-lock.json" "$npm_dir/.installed-lock"; then
  echo "setup: installing the npm packages of tests/npm"
  (cd "$npm_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null && cp package-lock.json .installed-lock)
fi
