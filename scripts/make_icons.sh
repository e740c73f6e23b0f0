#!/usr/bin/env bash
# Makes the application's raster icons from app/config/icons/icon.svg: a PNG per size of the
# desktop's icon theme (16 to 512, named <n>x<n>.png, and 128x128@2x.png, which is 256 pixels),
# icon.ico and icon.icns. The files are kept in the tree, so building needs none of these tools;
# run this after changing the drawing. Needs librsvg2-bin, imagemagick and icnsutils.
set -euo pipefail
icons="$(cd "$(dirname "$0")/.." && pwd)/app/config/icons"
for tool in rsvg-convert convert png2icns; do
  command -v "$tool" > /dev/null || { echo "$tool is missing (librsvg2-bin, imagemagick, icnsutils)"; exit 1; }
done

render() {  # pixels, output file
  rsvg-convert --width "$1" --height "$1" --keep-aspect-ratio "$icons/icon.svg" --output "$2.tmp"
  # No time or tool text inside the file: the same drawing makes the same bytes.
  convert "$2.tmp" -strip -define png:exclude-chunks=date,time "PNG32:$2"
  rm -f "$2.tmp"
}

for size in 16 24 32 48 64 128 256 512; do
  render "$size" "$icons/${size}x${size}.png"
done
cp "$icons/256x256.png" "$icons/128x128@2x.png"

ico_images=()
for size in 16 24 32 48 64 256; do
  ico_images+=("$icons/${size}x${size}.png")
done
convert "${ico_images[@]}" "$icons/icon.ico"
png2icns "$icons/icon.icns" "$icons/16x16.png" "$icons/32x32.png" "$icons/48x48.png" \
  "$icons/128x128.png" "$icons/256x256.png" "$icons/512x512.png" > /dev/null
echo "made the icons in $icons"
