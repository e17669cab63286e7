#!/usr/bin/env bash
# Makes orvane-windows-x86_64.zip: brindle.exe and orvane.exe (statically
# linked: they need no DLL beyond Windows' own), the examples and a short
# README. Builds first when the programs are missing.
#
#   package-windows.sh [OUTPUT.zip]
set -euo pipefail
ORVANE_ROOT=$(cd "$(dirname "$0")/.." && pwd)
build="$ORVANE_ROOT/build-windows"
out=$(realpath -m "${1:-$ORVANE_ROOT/orvane-windows-x86_64.zip}")

if [ ! -f "$build/orvane.exe" ] || [ ! -f "$build/brindle.exe" ]; then
  "$ORVANE_ROOT/scripts/build-windows.sh" "$build"
fi

# Only system DLLs may be imported; a mingw runtime DLL would be missing on
# the user's machine.
for exe in brindle.exe orvane.exe; do
  imports=$(x86_64-w64-mingw32-objdump -p "$build/$exe" | awk '/DLL Name:/ { print tolower($3) }')
  for dll in $imports; do
    case $dll in
      kernel32.dll | user32.dll | gdi32.dll | comdlg32.dll | comctl32.dll | shell32.dll | \
        advapi32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*) ;;
      *)
        echo "package-windows: $exe needs $dll, which Windows does not have" >&2
        exit 1
        ;;
    esac
  done
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dir="$stage/Orvane"
mkdir -p "$dir/examples"
x86_64-w64-mingw32-strip -o "$dir/orvane.exe" "$build/orvane.exe"
x86_64-w64-mingw32-strip -o "$dir/brindle.exe" "$build/brindle.exe"
# The examples with Windows line ends too, for the editors of older versions.
for f in "$ORVANE_ROOT/examples/"*.txt; do
  sed 's/\r$//; s/$/\r/' "$f" >"$dir/examples/$(basename "$f")"
done
# Windows line ends, so Notepad shows the lines on any version.
sed 's/$/\r/' >"$dir/README.txt" <<'TEXT'
Orvane for Windows
==================

Support vector machines, trained by the Brindle engine: classification,
regression, nu-classification, nu-regression and distribution estimation.

orvane.exe   the window. Pick an input file with "Input file..." (or start
             orvane.exe with the file's name, or drop the file on it), choose
             the task, C, epsilon or nu and a kernel, then Learn, Predict or
             Optimize. The run's messages appear below the form when it ends
             and stay in output.txt.
brindle.exe  the same commands from a command prompt, for scripts:
               brindle learn examples\classification.txt --pattern -C 1 --kernel radial --gamma 0.5
               brindle --help

Files: output.txt and kernel.txt go to the current folder (for orvane.exe,
the folder it was started in); the model (NAME-svm.txt), predictions
(NAME-pred.txt) and Optimize results (NAME-opt.csv) go next to the input
file. Text files are written with Windows line ends; files with Unix line
ends are read as well.

File names in any language work on Windows 10 (version 1903) and later;
older versions take names in the system's own code page only.

Both programs are self-contained: no installation and no DLLs are needed.
TEXT
rm -f "$out"
(cd "$stage" && zip -q -r -X "$out" Orvane)
echo "$out"
