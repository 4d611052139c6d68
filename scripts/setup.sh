#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine; quick when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libsqlite3-dev nlohmann-json3-dev libboost-dev libboost-system-dev
  libcurl4-openssl-dev zlib1g-dev libbrotli-dev libzstd-dev
  libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc
  libicu-dev libssl-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang-format-14
  libgtk-3-dev libwebkit2gtk-4.1-dev libxtst-dev sqlite3
  xvfb xauth chromium curl openssl ca-certificates iproute2 util-linux
  fonts-noto-cjk fonts-noto-color-emoji zbar-tools
  nodejs npm ccache
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm may come from outside Debian's packages on a prepared machine.
if command -v node >/dev/null && command -v npm >/dev/null; then
  tmp=(); for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || tmp+=("$p"); done
  missing=("${tmp[@]+"${tmp[@]}"}")
fi
if ((${#missing[@]})); then
  echo "[setup] installing: ${missing[*]}"
  SUDO=""; [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The interface's packages, reinstalled only when the lock file changed.
if [[ -f ui/package-lock.json ]]; then
  stamp=ui/node_modules/.lock-stamp
  if [[ ! -f $stamp ]] || ! cmp -s ui/package-lock.json "$stamp"; then
    echo "[setup] npm ci"
    (cd ui && npm ci --no-audit --no-fund --loglevel=error)
    cp ui/package-lock.json "$stamp"
  fi
fi
