#!/usr/bin/env python3
"""Checks a self-extractor file on its own terms, without the builder's code: the appended section and
the image headers, the configuration record, the header block, the leading CRC and the archive.

Usage: check_sfx.py IMAGE --stub STUB --flags N [--header JSON-list | --no-header] [--zip ORIGINAL]
                    [--no-crc] [--multi FIRST-PIECE-SIZE] [--password P] [--rewritten]
Prints nothing and exits 0 when every check holds; otherwise lists what failed and exits 1.

A single-volume archive is also walked as the self-extractor walks it: local headers front to back from
the first one, sizes from the local header, 16 bytes passed over after a member with bit 3; each member
of the central directory must be met at its offset with its name, method, flags, CRC and sizes. With
--password every encrypted member's check byte is tested as the self-extractor tests it (the time's high
byte when bit 3 is set, else the CRC's). With --zip, the members' compressed bytes, extra fields and
comments must be the original's; with --rewritten, bit 3 and the data descriptors must be gone from all
but the encrypted members, and ZIP64 extra fields from all members.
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


def crc_step(crc, byte):
    """One byte through the CRC-32 register, without the inversions around a whole CRC."""
    return zlib.crc32(bytes([byte]), crc ^ 0xFFFFFFFF) ^ 0xFFFFFFFF


def check_byte(password, header):
    """The twelfth byte of a traditional encryption header, decrypted with the password."""
    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(p):
        keys[0] = crc_step(keys[0], p)
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = crc_step(keys[2], keys[1] >> 24)

    for c in password:
        update(c)
    plain = 0
    for c in header:
        t = (keys[2] | 2) & 0xFFFF
        plain = c ^ (((t * (t ^ 1)) >> 8) & 0xFF)
        update(plain)
    return plain


def central_entries(d, base, end_rec):
    """(central header offset, fields) for each central directory entry, offsets from the file start."""
    entries, at = [], u32(d, end_rec + 16) + base
    for _ in range(u16(d, end_rec + 10)):
        flags, method, time = struct.unpack_from("<HHH", d, at + 8)
        crc, packed, unpacked = struct.unpack_from("<III", d, at + 16)
        nlen, xlen, clen = struct.unpack_from("<HHH", d, at + 28)
        local = u32(d, at + 42) + base
        name = d[at + 46:at + 46 + nlen]
        entries.append(dict(at=at, flags=flags, method=method, crc=crc, packed=packed, unpacked=unpacked,
                            local=local, name=name, extra=d[at + 46 + nlen:at + 46 + nlen + xlen],
                            comment=d[at + 46 + nlen + xlen:at + 46 + nlen + xlen + clen],
                            size=46 + nlen + xlen + clen))
        at += 46 + nlen + xlen + clen
    return entries


def walk(d, first_local, end_rec, password):
    """The self-extractor's walk over a single-volume file; the local headers it met, by offset."""
    entries = central_entries(d, 0, end_rec)
    met, pos = {}, first_local
    for e in sorted(entries, key=lambda e: e["local"]):
        name = e["name"].decode("latin-1")
        if d[pos:pos + 4] != b"PK\3\4" or pos != e["local"]:
            failures.append("walk: no local header of %s at %d (met %r at %d)" %
                            (name, e["local"], d[pos:pos + 4], pos))
            return met
        flags, method, time, _, crc, packed, unpacked, nlen, xlen = struct.unpack_from("<HHHHIIIHH", d, pos + 6)
        check((flags & 9, method, crc, packed, unpacked, d[pos + 30:pos + 30 + nlen]) ==
              (e["flags"] & 9, e["method"], e["crc"], e["packed"], e["unpacked"], e["name"]),
              "walk: the local header of %s disagrees with the central directory" % name)
        check(nlen <= 200, "walk: the name of %s is longer than 200 bytes" % name)
        met[pos] = dict(flags=flags, extra=d[pos + 30 + nlen:pos + 30 + nlen + xlen])
        data = pos + 30 + nlen + xlen
        if password is not None and flags & 1:
            want = time >> 8 if flags & 8 else crc >> 24
            check(check_byte(password, d[data:data + 12]) == want, "walk: the password check of %s fails" % name)
        pos = data + packed
        if flags & 8:
            check(d[pos:pos + 16] == struct.pack("<4I", 0x08074B50, crc, packed, unpacked),
                  "walk: no 16-byte signed data descriptor after %s" % name)
            pos += 16
    check(pos == u32(d, end_rec + 16), "walk: the central directory does not follow the last member")
    for e in entries:
        check(d[pos:pos + 4] == b"PK\1\2" and pos == e["at"], "walk: central header of %r not met" % e["name"])
        pos += e["size"]
    check(pos == end_rec and d[pos:pos + 4] == b"PK\5\6", "walk: the end record does not follow")
    return met


def plain_extra(extra):
    """An extra field without its ZIP64 blocks (id 1); bytes that form no whole block stay."""
    out, at = b"", 0
    while at + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, at)
        if at + 4 + size > len(extra):
            break
        if tag != 1:
            out += extra[at:at + 4 + size]
        at += 4 + size
    return out + extra[at:]


def compare_members(d, end_rec, original, met, rewritten):
    """Compressed bytes, extra fields and comments as in the original archive (whose values zipfile
    reads, ZIP64 ones included). Written anew, the archive holds no ZIP64 extra field any more."""
    o = open(original, "rb").read()
    with zipfile.ZipFile(original) as z:
        theirs, comment = z.infolist(), z.comment
    ours = central_entries(d, 0, end_rec)
    strip = plain_extra if rewritten else (lambda extra: extra)
    check(d[end_rec + 22:end_rec + 22 + u16(d, end_rec + 20)] == comment, "archive comment differs")
    check(len(ours) == len(theirs), "member count differs")
    for e, f in zip(ours, theirs):
        name = f.orig_filename
        raw_name = name.encode("utf-8" if f.flag_bits & 0x800 else "cp437")
        o_nlen, o_xlen = u16(o, f.header_offset + 26), u16(o, f.header_offset + 28)
        o_data = f.header_offset + 30 + o_nlen + o_xlen
        nlen, xlen = u16(d, e["local"] + 26), u16(d, e["local"] + 28)
        data = e["local"] + 30 + nlen + xlen
        check(d[data:data + e["packed"]] == o[o_data:o_data + f.compress_size], "compressed bytes of %s differ" % name)
        check((e["name"], e["extra"], e["comment"], e["method"], e["crc"], e["packed"], e["unpacked"]) ==
              (raw_name, strip(f.extra), f.comment, f.compress_type, f.CRC, f.compress_size, f.file_size),
              "central header of %s differs" % name)
        local_extra = d[e["local"] + 30 + nlen:data]
        check(local_extra == strip(o[f.header_offset + 30 + o_nlen:o_data]), "local extra field of %s differs" % name)
        if rewritten:
            check(plain_extra(local_extra) == local_extra and plain_extra(e["extra"]) == e["extra"],
                  "a ZIP64 extra field of %s is left" % name)
        keep = f.flag_bits & 1 if rewritten else f.flag_bits & 8
        check(e["flags"] == (f.flag_bits & ~8) | (8 if keep and f.flag_bits & 8 else 0),
              "flags of %s: 0x%X, the original's 0x%X" % (name, e["flags"], f.flag_bits))
        check(met.get(e["local"], {}).get("flags") == e["flags"], "local and central flags of %s differ" % name)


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


def read_back(d, original_path, password, total, first_local):
    """zipfile reads every member, as the original's when it is given."""
    with zipfile.ZipFile(io.BytesIO(d)) as z:
        z.setpassword(password)
        check(z.testzip() is None, "zipfile.testzip failed")
        if original_path:
            with zipfile.ZipFile(original_path) as original:
                original.setpassword(password)
                check(total == sum(i.file_size for i in original.infolist()), "byteTotal %d" % total)
                check([(i.filename, z.read(i)) for i in z.infolist()] ==
                      [(i.filename, original.read(i)) for i in original.infolist()], "members differ")
                for i in z.infolist():
                    check(i.header_offset >= first_local, "local header offset of %s not moved" % i.filename)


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
    ap.add_argument("--password")
    ap.add_argument("--rewritten", action="store_true")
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
    # The loader maps one byte of it: the program reads its header block and archive from the file.
    check(sec["vsize"] == 1, "section's virtual size %d: the loader would map the archive" % sec["vsize"])
    check(u32(d, opt + 56) == align(sec["va"] + 1, sect_align), "SizeOfImage")
    # The stub's checksum covers the stub alone: the file carries none.
    check(u32(d, opt + 64) == 0, "CheckSum 0x%X, expected 0 (none)" % u32(d, opt + 64))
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
    # Apart from NumberOfSections, SizeOfImage, CheckSum, the new table entry and the record, the stub is
    # unchanged.
    same = bytearray(d[:len(stub)])
    for at, n in ((nt + 6, 2), (opt + 56, 4), (opt + 64, 4), (table + 40 * len(stub_rows), 40), (rec + 8, 52)):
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
    else:
        check(d[end_rec:end_rec + 4] == b"PK\5\6", "no end record at endRecordOffset")
        check(d[first_local:first_local + 4] in (b"PK\3\4", b"PK\5\6"), "no local header at firstLocalHeaderOffset")
        check(u32(d, end_rec + 16) + u32(d, end_rec + 12) == end_rec, "central directory offset not moved")
        password = a.password.encode("latin-1") if a.password is not None else None
        met = walk(d, first_local, end_rec, password)
        if a.zip:
            compare_members(d, end_rec, a.zip, met, a.rewritten)
        try:
            read_back(d, a.zip, password, total, first_local)
        except RuntimeError as e:   # zipfile's refusal of the password
            failures.append("zipfile: %s" % e)

    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
