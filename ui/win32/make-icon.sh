#!/usr/bin/env bash
# Redraws kestavo.ico (resource 107: 32 x 32, 16 colours) from the Linux
# icon's SVG with ImageMagick: the picture is rendered at 32 pixels, its
# colours mapped onto the 16 standard Windows colours without dithering and
# its transparency made all-or-nothing, as a 4-bit icon's mask needs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
svg=$here/../../packaging/icons/kestavo.svg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert xc:'#000000' xc:'#800000' xc:'#008000' xc:'#808000' xc:'#000080' xc:'#800080' \
    xc:'#008080' xc:'#c0c0c0' xc:'#808080' xc:'#ff0000' xc:'#00ff00' xc:'#ffff00' \
    xc:'#0000ff' xc:'#ff00ff' xc:'#00ffff' xc:'#ffffff' +append "$work/palette.png"
convert -background none -density 64 "$svg" "$work/render.png"
convert "$work/render.png" -alpha extract -threshold 50% "$work/mask.png"
convert "$work/render.png" -background '#000080' -alpha remove +dither -remap "$work/palette.png" \
    "$work/colours.png"
convert "$work/colours.png" "$work/mask.png" -alpha off -compose CopyOpacity -composite \
    "$work/icon.png"
convert "$work/icon.png" -type PaletteAlpha "ICO:$here/kestavo.ico"
