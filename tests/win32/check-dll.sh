#!/bin/sh
# Pins what RAWFAX.dll shows a loader, as objdump -p reads it: its exports
# with their ordinals, the DLLs it imports from (QRASTER.dll by ordinal
# alone, otherwise only Windows system DLLs), and the six table resources
# with their sizes. Usage: check-dll.sh OBJDUMP RAWFAX.dll
set -eu
objdump=$1
dll=$2
dump=$("$objdump" -p "$dll")
status=0
fail() { echo "FAILED: $*" >&2; status=1; }

# Exports: "ordinal name" pairs, from the name table's 0-based indices.
exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' | awk '{print $1 + 1, $2}' | sort -n)
expected_exports="1 DllMain
100 fltInfo
101 fltLoad
102 fltSave
200 Q_LoadRawFax
201 Q_SaveRawFax
202 Q_LoadTiledFax
300 Q_CountRawFaxRows
301 Q_CountRawFaxRowsWithin
302 Q_LoadRawFaxEx
303 Q_LoadTiledFaxEx
304 Q_SaveRawFaxEx
305 Q_LoadRawFaxMapped
306 Q_LoadTiledFaxMapped
307 Q_RawFaxVersion"
[ "$exports" = "$expected_exports" ] || fail "exports are
$exports"
slots=$(printf '%s\n' "$dump" | sed -n 's/.*+base\[ *\([0-9]*\)\].*/\1/p' | tr '\n' ' ')
[ "$slots" = "1 100 101 102 200 201 202 300 301 302 303 304 305 306 307 " ] || fail "export ordinals are $slots"

# Imports: the DLLs, then QRASTER.dll's entries (ordinal, no name).
dlls=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | tr '\n' ' ')
[ "$dlls" = "KERNEL32.dll QRASTER.dll msvcrt.dll " ] || fail "imports from $dlls"
kernel=$(printf '%s\n' "$dump" | sed -n '/DLL Name: QRASTER.dll/,/^$/p' | awk 'NR > 2 && NF {print $2, $3}' | sort -n | tr '\n' ' ')
[ "$kernel" = "183 <none> 203 <none> 204 <none> 208 <none> 217 <none> 218 <none> 219 <none> 220 <none> 221 <none> 225 <none> " ] ||
  fail "QRASTER.dll imports are $kernel"

# Resources: one type, 512 (0x200), holding ids 1 to 6 with their sizes.
# objdump indents each level of the directory further: type, id, language.
resources=$(printf '%s\n' "$dump" | sed -n '/Resource Directory section/,/Resources start/p' | awk '
  /Entry: ID:/ { match($0, /^[0-9a-f]+ +/); if (!typeIndent || RLENGTH == typeIndent) { typeIndent = RLENGTH; type = $4 }
                 else if (!idIndent || RLENGTH == idIndent) { idIndent = RLENGTH; id = $4 } }
  /Leaf:/ { print type, id, $6 }' | sed 's/,//g' | sort)
expected_resources="0x000200 0x000001 0x001400
0x000200 0x000002 0x001400
0x000200 0x000003 0x001400
0x000200 0x000004 0x001400
0x000200 0x000005 0x00e600
0x000200 0x000006 0x00e600"
[ "$resources" = "$expected_resources" ] || fail "resources (type id size) are
$resources"

[ $status -eq 0 ] && echo "exports, imports and resources as expected"
exit $status
