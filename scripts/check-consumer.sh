#!/usr/bin/env bash
# Uses the library as another project would, in three ways: the installed CMake package
# (find_package), the source tree (add_subdirectory), and pkg-config. The install comes from the
# already built library of the given build directory; only the subproject build compiles it again.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=${1:-build/default}
jobs=${JOBS:-$(nproc)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

step() { echo "== [${SECONDS}s] $*"; }

step "install into a fresh prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
test -f "$prefix/include/queldapay/version.h"

step "find_package(queldapay) from the installed package"
cmake -S tests/consumer -B "$work/package" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/package" -j "$jobs"
"$work/package/consumer"

step "add_subdirectory of the source tree, without GoogleTest or Google Benchmark"
cmake -S tests/consumer -B "$work/subproject" -G Ninja -DQUELDAPAY_SOURCE_DIR="$source_dir" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build "$work/subproject" -j "$jobs"
"$work/subproject/consumer"

step "pkg-config"
pc_file=$(find "$prefix" -name queldapay.pc)
export PKG_CONFIG_PATH=$(dirname "$pc_file")
flags=$(pkg-config --cflags --libs queldapay)
echo "c++ -std=c++20 main.cpp $flags"
# shellcheck disable=SC2086 # the flags are words
c++ -std=c++20 -DQUELDAPAY_EXPECTED_VERSION="\"$(pkg-config --modversion queldapay)\"" tests/consumer/main.cpp \
  -o "$work/consumer-pkg-config" $flags
"$work/consumer-pkg-config"
step "done"
