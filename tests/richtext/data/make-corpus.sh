#!/usr/bin/env bash
# Regenerates the RTF corpus and the expected plain texts. Run by hand only; CI uses the committed
# files. Needs LibreOffice (libreoffice-writer-nogui) and pandoc, which the build does not install.
# Each corpus/NAME.txt is LibreOffice's own text export of corpus/NAME.rtf.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$here/corpus-src
out=$here/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work  # a throw-away LibreOffice profile

/usr/bin/python3 "$src/handwritten.py" "$out"

soffice --headless --infilter="HTML (StarWriter)" --convert-to rtf --outdir "$work" "$src/lo-letter.html" >/dev/null
soffice --headless --convert-to rtf --outdir "$work" "$src/lo-layout.fodt" >/dev/null
cp "$work/lo-letter.rtf" "$work/lo-layout.rtf" "$out/"
pandoc -s -f markdown -t rtf -o "$out/pandoc-notes.rtf" "$src/pandoc-notes.md"
pandoc -s -f html -t rtf -o "$out/pandoc-memo.rtf" "$src/pandoc-memo.html"

for rtf in "$out"/*.rtf; do
  soffice --headless --convert-to "txt:Text (encoded):UTF8" --outdir "$work" "$rtf" >/dev/null
  cp "$work/$(basename "${rtf%.rtf}").txt" "${rtf%.rtf}.txt"
done
