#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds the program
# alone in Release into ./build-package (or $ZEL_PACKAGE_BUILD_DIR) and runs
# cpack there. Prints where the package is and how to install it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEL_PACKAGE_BUILD_DIR:-$root/build-package}"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target zel-furnace-controller zel-instrument-sim
rm -f "$build"/zel-furnace-controller_*.deb
(cd "$build" && cpack -G DEB)
package="$(find "$build" -maxdepth 1 -name 'zel-furnace-controller_*.deb' -print -quit)"
[[ -n "$package" ]] || { echo "cpack made no package" >&2; exit 1; }
echo
echo "Package: $package"
echo "Install it with:  apt install $(realpath --relative-to="$PWD" "$package" | sed 's|^[^./]|./&|')"
