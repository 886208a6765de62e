#!/usr/bin/env bash
# Compiles and links the Windows build of FtdiDriverRemover with the mingw-w64 cross compiler,
# so that its Windows process runner is checked on every test run. The result lands in
# build/cross-windows/FtdiDriverRemover.exe; nothing runs it here.
set -euo pipefail
cd "$(dirname "$0")/.."

src=tools/ftdi-driver-remover
out=build/cross-windows
cxx=x86_64-w64-mingw32-g++-posix
windres=x86_64-w64-mingw32-windres
for tool in "$cxx" "$windres"; do
  if ! command -v "$tool" >/dev/null; then
    echo "cross-check-windows: $tool is missing (run scripts/install-deps.sh)" >&2
    exit 1
  fi
done

# Every source of the program except the POSIX ones.
sources=()
for file in "$src"/*.cpp; do
  [[ $(basename "$file") == *posix* ]] || sources+=("$file")
done

mkdir -p "$out"
"$windres" --include-dir "$src" -O coff -o "$out/manifest.o" "$src/ftdi_driver_remover.rc"
"$cxx" -std=c++20 -O1 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror \
  -static -o "$out/FtdiDriverRemover.exe" "${sources[@]}" "$out/manifest.o"
echo "cross-check-windows: built $out/FtdiDriverRemover.exe from ${#sources[@]} sources"
