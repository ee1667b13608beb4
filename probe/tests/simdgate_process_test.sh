#!/bin/sh
# Runs the real probe: its exit code must agree with the kernel's avx2 flag, and it must print
# nothing on either stream, whatever arguments it gets.
probe="$1"
out=$(mktemp -d) && trap 'rm -rf "$out"' EXIT
if grep -m1 '^flags' /proc/cpuinfo | grep -qw avx2; then want=0; else want=1; fi
fail=0
for args in "" "--help" "-v extra args" "$(printf 'x%.0s' $(seq 1 300))"; do
  # shellcheck disable=SC2086
  "$probe" $args >"$out/stdout" 2>"$out/stderr" </dev/null
  code=$?
  if [ "$code" != "$want" ]; then echo "args '$args': exit $code, expected $want"; fail=1; fi
  if [ -s "$out/stdout" ] || [ -s "$out/stderr" ]; then echo "args '$args': wrote output"; fail=1; fi
done
exit $fail
