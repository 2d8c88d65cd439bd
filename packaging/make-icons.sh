#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Draws the PNG icons from comframe.svg at the sizes desktops look for. Run it after changing
# the drawing and commit the PNGs, so that building needs no SVG converter
# (rsvg-convert: Debian's librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"

for size in 16 32 48 64 128 256; do
    mkdir -p "icons/${size}x${size}"
    rsvg-convert --width "$size" --height "$size" comframe.svg >"icons/${size}x${size}/comframe.png"
done
