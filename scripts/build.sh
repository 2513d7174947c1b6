#!/usr/bin/env bash
# Configures and builds Velt into a build folder.
#   scripts/build.sh [--sanitize] [--fuzz] [--dir DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
target=all
args=(-G Ninja -DVELT_WERROR=ON)
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) dir=build-asan; args+=(-DCMAKE_BUILD_TYPE=Debug -DVELT_SANITIZE=ON -DVELT_BENCH=OFF) ;;
    --fuzz) dir=build-fuzz; target=fuzzers
      args+=(-DCMAKE_CXX_COMPILER=clang++ -DVELT_FUZZ=ON -DVELT_TESTS=OFF -DVELT_BENCH=OFF) ;;
    --dir) dir="$2"; shift ;;
    *) echo "build.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

cmake -S . -B "$dir" "${args[@]}" >/dev/null
cmake --build "$dir" --target "$target"
echo "$dir"
