#!/bin/sh
# The bundle's library must offer a host exactly one symbol to bind to.
set -eu
symbols=$(nm -D --defined-only "$1" | awk '{print $NF}')
if [ "$symbols" != "BrimvolerantEntry" ]; then
  echo "dynamic symbols of $1:" >&2
  echo "$symbols" >&2
  exit 1
fi
