#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
set -euo pipefail
packages=(
  cmake make g++ python3 python3-pefile libgtest-dev googletest
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64
  xvfb xdotool imagemagick x11-apps
  openjdk-17-jdk-headless clang libclang-rt-14-dev hyperfine
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
