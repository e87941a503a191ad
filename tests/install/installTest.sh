#!/bin/sh
# Installs the built library into a temporary prefix, then builds and runs an
# outside C program against it twice: with only `pkg-config --cflags --libs`,
# and as a CMake project through find_package.
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name zelvio1310.pc)
libdir=$(dirname "$(dirname "$pc")")
test -f "$prefix/include/zelvio.h"
test -L "$libdir/libzelvio1310.so"

export PKG_CONFIG_PATH="$(dirname "$pc")"
cc -std=c11 -Wall -Wextra -Werror "$here/consumer/consumer.c" -o "$tmp/consumer-pc" \
   $(pkg-config --cflags --libs zelvio1310)
LD_LIBRARY_PATH="$libdir" "$tmp/consumer-pc"

cmake -S "$here/consumer" -B "$tmp/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$tmp/consumer-build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$tmp/consumer-build/consumer"
