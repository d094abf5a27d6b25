#!/usr/bin/env bash
# What users of the command line expect besides the commands: --quiet, the
# progress line (forced, and on a terminal), the bash completion against
# each command's --help, and the man pages as man renders them.
set -euo pipefail
tool=$1
source=$2
build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data="$source/tests/data"
fail() { echo "FAIL: $*" >&2; exit 1; }

# --quiet leaves out the warning of damaged data, not the image or errors.
head -c 150 "$data/gopher/bw-gopher.ccitt_group4" > "$work/cut.g4"
"$tool" decode --format g4 --width 153 --height 55 "$work/cut.g4" "$work/a.pbm" 2> "$work/warned"
grep -q "warning: 20 of 55 rows are damaged" "$work/warned" || fail "no warning without --quiet"
for quiet in --quiet -q; do
  "$tool" decode $quiet --format g4 --width 153 --height 55 "$work/cut.g4" "$work/b.pbm" 2> "$work/quiet"
  [ ! -s "$work/quiet" ] || fail "$quiet printed: $(cat "$work/quiet")"
  cmp "$work/a.pbm" "$work/b.pbm"
done
if "$tool" decode -q --format g4 --width 153 "$work/missing" "$work/c.pbm" 2> "$work/error"; then fail "no failure"; fi
grep -q "cannot open" "$work/error" || fail "--quiet hid an error"
echo "quiet: ok"

# Progress: none on a pipe, one line a page when forced, rewritten in
# place on a terminal and cleared at the end.
doc="$data/documents/gs-g4.tif"
"$tool" decode "$doc" "$work/p%d.pbm" 2> "$work/none"
[ ! -s "$work/none" ] || fail "progress on a pipe: $(cat "$work/none")"
RAWFAX_PROGRESS=1 "$tool" decode "$doc" "$work/p%d.pbm" 2> "$work/lines"
printf 'rawfax: page 1/3\nrawfax: page 2/3\nrawfax: page 3/3\n' | cmp - "$work/lines" || fail "forced progress: $(cat "$work/lines")"
RAWFAX_PROGRESS=1 "$tool" decode -q "$doc" "$work/p%d.pbm" 2> "$work/quiet"
[ ! -s "$work/quiet" ] || fail "progress despite --quiet"
if command -v script > /dev/null; then
  RAWFAX_PROGRESS=1 script -qec "'$tool' decode '$doc' '$work/t%d.pbm'" /dev/null > "$work/tty"
  grep -q $'\rrawfax: page 3/3' "$work/tty" || fail "no progress on a terminal: $(od -c "$work/tty" | head)"
  grep -q $'\r\033\[K' "$work/tty" || fail "the progress line is not cleared"
  echo "progress on a terminal: ok"
fi
echo "progress: ok"

# Completion offers the commands, and every option each command's --help names.
source "$source/tools/completion/rawfax.bash"
complete_words() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _rawfax; echo "${COMPREPLY[*]}"; }
[ "$(complete_words rawfax "")" = "decode encode convert info --help --version" ] || fail "commands: $(complete_words rawfax "")"
[ "$(complete_words rawfax con)" = "convert" ] || fail "no convert"
for command in decode encode convert info; do
  offered=" $(complete_words rawfax "$command" -) "
  for option in $("$tool" "$command" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
    [[ "$offered" == *" $option "* ]] || fail "completion of '$command' lacks $option"
  done
done
[[ " $(complete_words rawfax decode --format "") " == *" g3-2d "* ]] || fail "no format values"
echo "completion: ok"

# The man pages render, and name every command's options.
if [ -d "$build/man/man1" ]; then
  for page in rawfax rawfax-decode rawfax-encode rawfax-convert rawfax-info; do
    MANWIDTH=200 man -l "$build/man/man1/$page.1" > "$work/$page.txt" 2> /dev/null
    grep -q "^NAME" "$work/$page.txt" || fail "$page.1 does not render"
  done
  for command in decode encode convert; do
    for option in $("$tool" "$command" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
      [ "$option" = --help ] && continue
      grep -q -- "$option" "$work/rawfax-$command.txt" || fail "rawfax-$command(1) lacks $option"
    done
  done
  echo "man pages: ok"
fi
