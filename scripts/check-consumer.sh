#!/usr/bin/env bash
# Uses the library as another project would, in three ways: the installed CMake package
# (find_package), the source tree (add_subdirectory), and pkg-config; each links it into a program
# and into a shared object that a program loads. Every installed header must compile on its own under
# strict warnings with GCC and Clang. The install comes from the already built library of the given
# build directory; only the subproject build compiles it again.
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
test -f "$prefix/share/doc/queldapay/LICENSE"
test -f "$prefix/share/doc/queldapay/README.md"

# A host compiles with warnings of its own, -Wshadow among them, often as errors: no header may
# trip them, nor lean on another header that its includer happened to include first.
step "every installed header alone, with g++ and clang++"
# One translation unit per header: $0 the compiler, $1 the header.
compile_alone='tu="$work/headers/$0/$(echo "$1" | tr / _).cpp"
printf "#include \"%s\"\n" "$1" >"$tu"
"$0" -std=c++20 -Wall -Wextra -Wpedantic -Wshadow -Werror -I"$prefix/include" -fsyntax-only "$tu" \
  2>"${tu%.cpp}.log" || { echo "FAIL  $0 $1"; cat "${tu%.cpp}.log"; exit 255; }'
export work prefix
headers=$(cd "$prefix/include" && find queldapay -name '*.h' | sort)
for cxx in g++ clang++; do
  mkdir -p "$work/headers/$cxx"
  echo "$headers" | xargs -P "$jobs" -n 1 bash -c "$compile_alone" "$cxx"
  echo "$cxx: $(echo "$headers" | wc -l) headers"
done

step "find_package(queldapay) from the installed package"
cmake -S tests/consumer -B "$work/package" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/package" -j "$jobs"
"$work/package/consumer"
"$work/package/plugin_host"

step "add_subdirectory of the source tree, without GoogleTest or Google Benchmark"
cmake -S tests/consumer -B "$work/subproject" -G Ninja -DQUELDAPAY_SOURCE_DIR="$source_dir" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build "$work/subproject" -j "$jobs"
"$work/subproject/consumer"
"$work/subproject/plugin_host"

step "pkg-config"
pc_file=$(find "$prefix" -name queldapay.pc)
export PKG_CONFIG_PATH=$(dirname "$pc_file")
flags=$(pkg-config --cflags --libs queldapay)
echo "c++ -std=c++20 main.cpp $flags"
# shellcheck disable=SC2086 # the flags are words
c++ -std=c++20 -DQUELDAPAY_EXPECTED_VERSION="\"$(pkg-config --modversion queldapay)\"" tests/consumer/main.cpp \
  -o "$work/consumer-pkg-config" $flags
"$work/consumer-pkg-config"
echo "c++ -std=c++20 -shared -fPIC plugin.cpp $flags"
# shellcheck disable=SC2086 # the flags are words
c++ -std=c++20 -shared -fPIC -Wl,--no-undefined tests/consumer/plugin.cpp -o "$work/libplugin-pkg-config.so" $flags
c++ -std=c++20 tests/consumer/plugin_host.cpp -o "$work/plugin-host-pkg-config" -ldl
"$work/plugin-host-pkg-config" "$work/libplugin-pkg-config.so"
step "done"
