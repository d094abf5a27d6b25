# Sourced by the document benchmarks: the tool and the cores from their
# arguments, a work directory removed on exit, and in it the 100-page G4
# fax they time (letter pages of text in the fax fine mode, made by
# Ghostscript) with libtiff's decode of it, libtiff.pbm, to check against.
tool=$(realpath "${1:-build/rawfax}")
cores=${2:-0-$(( $(nproc) - 1 ))}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > doc.ps <<'PS'
%!PS
/Times-Roman findfont 11 scalefont setfont
1 1 100 {
  /n exch def
  /y 740 def
  1 1 60 {
    /l exch def
    40 y moveto (Page ) show n 4 string cvs show ( line ) show l 3 string cvs show
    ( The quick brown fox jumps over the lazy dog; fax documents are mostly text.) show
    /y y 12 sub def
  } for
  showpage
} for
PS
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiffg4 -sPAPERSIZE=letter -r204x196 -o doc.tif doc.ps
echo "document: $(tiffinfo doc.tif 2>/dev/null | grep -c 'TIFF Directory') pages, $(stat -c %s doc.tif) bytes"
tifftopnm doc.tif 2>/dev/null > libtiff.pbm
