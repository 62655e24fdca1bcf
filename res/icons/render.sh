#!/bin/sh
# SPDX-License-Identifier: MIT
# Renders the application icon's PNG sizes from kestro-tool.svg (needs rsvg-convert, Debian package
# librsvg2-bin). The PNGs are kept in the repository, so a build needs no SVG renderer.
set -eu
cd "$(dirname "$0")"
for size in 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" kestro-tool.svg --output "kestro-tool-$size.png"
done
