#!/usr/bin/env python3
"""Checks a self-extractor file on its own terms, without the builder's code: the appended section and
the image headers, the configuration record, the header block, the leading CRC and the archive.

Usage: check_sfx.py IMAGE --stub STUB --flags N [--header JSON-list | --no-header] [--zip ORIGINAL]
                    [--no-crc] [--multi FIRST-PIECE-SIZE]
Prints nothing and exits 0 when every check holds; otherwise lists what failed and exits 1.
"""
import argparse
import io
import json
import struct
import sys
import zipfile
import zlib

MARKER = b"QVX\x01sfx\x02"
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def u16(d, at):
    return struct.unpack_from("<H", d, at)[0]


def u32(d, at):
    return struct.unpack_from("<I", d, at)[0]


def align(v, a):
    return (v + a - 1) // a * a


def sections(d):
    nt = u32(d, 60)
    count, opt_size = u16(d, nt + 6), u16(d, nt + 20)
    table = nt + 24 + opt_size
    rows = []
    for i in range(count):
        e = table + 40 * i
        name = d[e:e + 8]
        vsize, va, rsize, rptr = struct.unpack_from("<4I", d, e + 8)
        rows.append(dict(name=name, vsize=vsize, va=va, rsize=rsize, rptr=rptr, chars=u32(d, e + 36)))
    return nt, nt + 24, table, rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("image")
    ap.add_argument("--stub", required=True)
    ap.add_argument("--flags", type=lambda s: int(s, 0), required=True)
    ap.add_argument("--header", help="the five strings as a JSON list")
    ap.add_argument("--no-header", action="store_true")
    ap.add_argument("--zip")
    ap.add_argument("--no-crc", action="store_true")
    ap.add_argument("--multi", type=int, help="multi-volume: bytes of the first piece in the image")
    a = ap.parse_args()
    d = open(a.image, "rb").read()
    stub = open(a.stub, "rb").read()

    # Image headers: the stub's sections unchanged, one more section at the end.
    nt, opt, table, rows = sections(d)
    _, _, stub_table, stub_rows = sections(stub)
    check(table == stub_table and rows[:-1] == stub_rows, "the stub's sections changed")
    check(len(rows) == len(stub_rows) + 1, "not exactly one section added")
    check(d[table + 40 * len(rows):u32(d, opt + 60)].strip(b"\0") == b"", "bytes after the section table")
    sec = rows[-1]
    file_align, sect_align = u32(d, opt + 36), u32(d, opt + 32)
    check(sec["name"] == b"_ambrel_", "section name %r" % sec["name"])
    check(sec["chars"] == 0xE2000040, "section characteristics 0x%X" % sec["chars"])
    check(sec["rptr"] == len(stub), "section does not start where the stub ends")
    check(sec["rsize"] % file_align == 0 and sec["rptr"] + sec["rsize"] == len(d),
          "section raw data do not run to the end of the file in whole alignment units")
    last = stub_rows[-1]
    check(sec["va"] == align(last["va"] + (last["vsize"] or last["rsize"]), sect_align),
          "section's virtual address 0x%X is not right after the last one" % sec["va"])
    check(u32(d, opt + 56) == align(sec["va"] + sec["vsize"], sect_align), "SizeOfImage")
    check(d[:len(stub)] != stub, "the record was not filled")

    # The record.
    rec = d.find(MARKER)
    check(rec >= 0 and d.find(MARKER, rec + 1, len(stub)) < 0 and stub.find(MARKER) == rec,
          "the marker is not where the stub has its only copy")
    crc, first_local, hb, end_rec, total, flags = struct.unpack_from("<6I", d, rec + 8)
    mark = struct.unpack_from("<h", d, rec + 42)[0]
    entry = u32(d, rec + 54)
    check(flags == a.flags, "optionFlags 0x%X" % flags)
    check(mark != 0, "completion mark 0")
    check(entry == u32(d, opt + 16), "entryPointRva 0x%X differs from AddressOfEntryPoint" % entry)
    check(d[rec + 32:rec + 42] == bytes(10) and d[rec + 44:rec + 54] == bytes(10) and d[rec + 58:rec + 60] == bytes(2),
          "reserved bytes not zero")
    # Apart from NumberOfSections, SizeOfImage, the new table entry and the record, the stub is unchanged.
    same = bytearray(d[:len(stub)])
    for at, n in ((nt + 6, 2), (opt + 56, 4), (table + 40 * len(stub_rows), 40), (rec + 8, 52)):
        same[at:at + n] = stub[at:at + n]
    check(same == stub, "other bytes of the stub changed")

    # Header block.
    if a.no_header:
        check(hb == 0, "headerBlockOffset 0x%X, expected 0" % hb)
        check(first_local == sec["rptr"], "the archive does not start the section")
    else:
        strings = json.loads(a.header)
        block = b"".join(s.encode("latin-1") + b"\0" for s in strings)
        check(hb == sec["rptr"], "headerBlockOffset 0x%X is not the section start" % hb)
        check(d[hb:first_local] == block, "header block %r" % d[hb:first_local])

    # Leading CRC.
    start = nt + 24 + u16(d, nt + 20) if flags & 0x800 else 0
    lead = bytearray(d[:first_local])
    lead[rec + 8:rec + 12] = bytes(4)
    want = 0 if a.no_crc else zlib.crc32(bytes(lead[start:]))
    check(crc == want, "leadingCrc 0x%08X, recomputed 0x%08X" % (crc, want))

    # The archive.
    if a.multi is not None:
        check(end_rec == 0, "endRecordOffset 0x%X in a multi-volume set" % end_rec)
        check(sec["vsize"] == first_local - sec["rptr"] + a.multi, "section's virtual size")
    else:
        check(sec["vsize"] == end_rec + 22 + u16(d, end_rec + 20) - sec["rptr"], "section's virtual size")
        check(d[end_rec:end_rec + 4] == b"PK\5\6", "no end record at endRecordOffset")
        check(d[first_local:first_local + 4] in (b"PK\3\4", b"PK\5\6"), "no local header at firstLocalHeaderOffset")
        check(u32(d, end_rec + 16) + u32(d, end_rec + 12) == end_rec, "central directory offset not moved")
        with zipfile.ZipFile(io.BytesIO(d)) as z:
            check(z.testzip() is None, "zipfile.testzip failed")
            if a.zip:
                with zipfile.ZipFile(a.zip) as original:
                    check(total == sum(i.file_size for i in original.infolist()), "byteTotal %d" % total)
                    check([(i.filename, z.read(i)) for i in z.infolist()] ==
                          [(i.filename, original.read(i)) for i in original.infolist()], "members differ")
                    for i in z.infolist():
                        check(i.header_offset >= first_local, "local header offset of %s not moved" % i.filename)

    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
