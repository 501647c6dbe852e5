#!/bin/sh
# The bundle's library must offer a host exactly its two entries to bind to.
set -eu
symbols=$(nm -D --defined-only "$1" | awk '{print $NF}' | sort | tr '\n' ' ')
if [ "$symbols" != "BrimvolerantEntry BrimvolerantFactory " ]; then
  echo "dynamic symbols of $1:" >&2
  echo "$symbols" >&2
  exit 1
fi
