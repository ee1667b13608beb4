#!/bin/sh
# The Windows build must be a 64-bit PE for the GUI subsystem (no console window).
exe="$1"
desc=$(file -b "$exe") || exit 1
echo "$desc"
case "$desc" in
  *"PE32+ executable (GUI) x86-64"*) ;;
  *) echo "not a GUI-subsystem PE32+"; exit 1 ;;
esac
sub=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '$1=="Subsystem"{print $2}')
[ "$sub" = 00000002 ] || { echo "subsystem $sub, expected 2 (Windows GUI)"; exit 1; }
x86_64-w64-mingw32-objdump -p "$exe" | grep -q 'ExitProcess' || { echo "ExitProcess not imported"; exit 1; }
