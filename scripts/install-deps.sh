#!/usr/bin/env bash
# Installs every Debian package that building, testing, fuzzing and benchmarking need.
# Idempotent: when everything is present it does nothing and touches no network.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build ccache pkg-config git
    clang-14 libclang-rt-14-dev llvm-14 clang-format-14
    # libraries
    libicu-dev zlib1g-dev nlohmann-json3-dev
    # tests and benchmarks; libvterm is the reference engine the throughput benchmark measures
    libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev
    # terminfo cross-check of the XTGETTCAP table (infocmp)
    ncurses-bin
    # runtime of the shell integration and its tests
    zsh tmux
    # real programs the headless runner's recorded sessions replay
    less vim-tiny
    # data of the Unicode table generator (make unicode-tables)
    unicode-data
    # recording programs' output as fuzz seeds (fuzz/record-seed.py)
    python3
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
