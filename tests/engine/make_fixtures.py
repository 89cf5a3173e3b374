#!/usr/bin/env python3
"""Archives for the engine's tests, from real producers, and what the reference extractor makes of them.

<out>/tree/                 the files that the archives hold (fixed bytes and times)
<out>/<name>.zip            archives from Info-ZIP zip and Python's zipfile
<out>/ref/<name>/           the same archive unzipped by Info-ZIP unzip
<out>/ref/<name>.manifest   one line per file: path, size and modification time as unzip set it;
                            one per folder: path with a final '/'
<out>/reject/<case>.zip     hand-patched archives that the record walk must refuse
<out>/reject/a2043.bin      the first member of reject/overstated_at_read_end.zip
<out>/names/n_<case>.zip    one member with a hostile or unusual name, then ok.txt
<out>/names/n_<case>.name   that member's name, hex-encoded
<out>/diskfull/full         a link to /dev/full, where every write fails for want of space
<out>/big.zip, full.zip     one stored member each (40,000 and 5,000 bytes)
<out>/sizes/                files of many sizes, for <out>/{izip,py}_sizes_<level>.zip (deflated)
<out>/izip_extra.zip        zip without -X (its extra fields), with file comments and an archive comment
<out>/cache_prefix.zip      "ab/x.txt", then "a/y.txt": a folder whose name begins another's
<out>/empty.zip             no members: the end record alone
<out>/tz/, tz.zip           a winter and a summer date; ref/tz.manifest holds the times that unzip set
                            under TZ=Europe/Berlin, as seconds since 1970
<out>/lookahead/la_<n>.zip  a deflated member whose size takes in one byte more, then b.txt
<out>/dbcs/<case>.zip       one member whose name holds raw code-page 932 bytes, then ok.txt
<out>/passover.zip          members passed over (a refused name, a folder with data) among others;
                            passover.layout: where each member's data stand; passover/: the members
<out>/descriptor/<case>.zip members with bit 3: streamed by zipfile, encrypted by zip; some with the
                            16 bytes behind a member's data hand-edited
"""
import argparse
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import time
import zipfile

PASSWORD = 'secret'


def run(cmd, cwd=None, env=None):
    subprocess.run(cmd, cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL)


def write(path, data, when):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)
    stamp = time.mktime(time.strptime(when, '%Y-%m-%d %H:%M:%S'))
    os.utime(path, (stamp, stamp))


def make_tree(tree):
    rng = random.Random(20240611)
    words = [''.join(rng.choice('abcdefghij') for _ in range(rng.randint(2, 9))) for _ in range(300)]
    text = ' '.join(rng.choice(words) for _ in range(16000)).encode()[:71000]
    files = {
        'empty.txt': (b'', '2001-02-03 04:05:06'),
        'one.bin': (b'\x7f', '1999-12-31 23:59:58'),
        'exact.bin': (rng.randbytes(2048), '2019-12-31 23:59:59'),  # odd second: DOS keeps 58
        'over.bin': (rng.randbytes(2049), '2020-02-29 12:00:00'),
        'dir/random.bin': (rng.randbytes(70001), '2010-06-15 08:30:10'),
        'dir/sub/deep/text.txt': (text, '1985-07-04 17:45:32'),
        'dir/sub/repeat.txt': (b'0123456789abcdef' * 5000, '2024-01-01 00:00:00'),
    }
    for name, (data, when) in files.items():
        write(os.path.join(tree, name), data, when)
    os.makedirs(os.path.join(tree, 'dir', 'emptydir'), exist_ok=True)
    return sorted(files)


def entries(tree):
    """Every folder (with a final '/') and file below tree, parents first."""
    out = []
    for root, dirs, files in os.walk(tree):
        dirs.sort()
        rel = os.path.relpath(root, tree).replace(os.sep, '/')
        if rel != '.':
            out.append(rel + '/')
        out += [(name if rel == '.' else rel + '/' + name) for name in sorted(files)]
    return out


class Unseekable(io.RawIOBase):
    """A pipe as zipfile sees it: it writes each member's sizes in a data descriptor behind its data."""

    def __init__(self, raw):
        super().__init__()
        self.raw = raw

    def writable(self):
        return True

    def write(self, b):
        return self.raw.write(b)


def python_zip(tree, target, method, stream=False):
    raw = io.BytesIO()
    sink = Unseekable(raw) if stream else raw
    with zipfile.ZipFile(sink, 'w', compression=method) as z:
        for name in entries(tree):
            z.write(os.path.join(tree, name), name)
    with open(target, 'wb') as f:
        f.write(raw.getvalue())


def reference(out, name, env, password=None):
    dest = os.path.join(out, 'ref', name)
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    cmd = ['unzip', '-q', '-o'] + (['-P', password] if password else []) + [os.path.join(out, name + '.zip'), '-d', dest]
    run(cmd, env=env)
    with open(os.path.join(out, 'ref', name + '.manifest'), 'w') as m:
        for root, dirs, files in os.walk(dest):
            dirs.sort()
            for d in dirs:
                rel = os.path.relpath(os.path.join(root, d), dest).replace(os.sep, '/')
                m.write(f'{rel}/\t-\t-\n')
            for f in sorted(files):
                path = os.path.join(root, f)
                st = os.stat(path)
                t = time.gmtime(st.st_mtime)  # unzip ran with TZ=UTC: these are the DOS fields
                rel = os.path.relpath(path, dest).replace(os.sep, '/')
                m.write(f'{rel}\t{st.st_size}\t{t.tm_year} {t.tm_mon} {t.tm_mday} {t.tm_hour} {t.tm_min} {t.tm_sec}\n')


# ---- hand-patched archives ---------------------------------------------------------------------------

def stored_zip(members):
    raw = io.BytesIO()
    with zipfile.ZipFile(raw, 'w', compression=zipfile.ZIP_STORED) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=(2000, 1, 2, 3, 4, 6))
            z.writestr(info, data)
    return bytearray(raw.getvalue())


def records(data):
    """Offsets of the local headers, the central headers and the end record."""
    local, central, pos = [], [], 0
    while True:
        sig = bytes(data[pos:pos + 4])
        if sig == b'PK\x03\x04':
            local.append(pos)
            flags, = struct.unpack_from('<H', data, pos + 6)
            csize, _, nlen, xlen = struct.unpack_from('<IIHH', data, pos + 18)
            pos += 30 + nlen + xlen + csize + (16 if flags & 8 else 0)
        elif sig == b'PK\x01\x02':
            central.append(pos)
            nlen, xlen, clen = struct.unpack_from('<HHH', data, pos + 28)
            pos += 46 + nlen + xlen + clen
        elif sig == b'PK\x05\x06':
            return local, central, pos
        else:
            sys.exit(f'make_fixtures: unexpected bytes at {pos}')


class RawName(zipfile.ZipInfo):
    """A member whose name is written as the given bytes (zipfile would write UTF-8 with its flag)."""

    def __init__(self, raw, date_time=(2000, 1, 2, 3, 4, 6)):
        super().__init__(raw.decode('latin-1'), date_time)
        self.raw = raw

    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits


def raw_zip(members, method=zipfile.ZIP_STORED):
    raw = io.BytesIO()
    with zipfile.ZipFile(raw, 'w', compression=method) as z:
        for name, data in members:
            info = RawName(name)
            info.compress_type = method
            z.writestr(info, data)
    return bytearray(raw.getvalue())


def deflated_zip(members, level=None):
    raw = io.BytesIO()
    with zipfile.ZipFile(raw, 'w', compression=zipfile.ZIP_DEFLATED, compresslevel=level) as z:
        for name, data in members:
            z.writestr(zipfile.ZipInfo(name, date_time=(2000, 1, 2, 3, 4, 6)), data, zipfile.ZIP_DEFLATED)
    return bytearray(raw.getvalue())


def grow_first_member(data, by, insert=b''):
    """The first member's compressed size grows by `by` in its local header; `insert` goes in behind
    its data."""
    first = records(data)[0][0]
    size, = struct.unpack_from('<I', data, first + 18)
    nlen, xlen = struct.unpack_from('<HH', data, first + 26)
    end = first + 30 + nlen + xlen + size
    out = bytearray(data[:end] + insert + data[end:])
    struct.pack_into('<I', out, first + 18, size + by)
    return out


STORED_BLOCKS_DATA = random.Random(5).randbytes(2043)


def rejections():
    a, b = b'first member ' * 20, b'second member ' * 20
    base = stored_zip([('a.txt', a), ('b.txt', b)])
    local, central, end = records(base)
    cases = {}

    def patched(offset, value, fmt='<I', data=None):
        out = bytearray(base if data is None else data)
        if isinstance(value, bytes):
            out[offset:offset + len(value)] = value
        else:
            struct.pack_into(fmt, out, offset, value)
        return out

    cases['junk_signature'] = patched(local[1], b'JUNK')
    cases['descriptor_signature'] = patched(local[1], b'PK\x07\x08')
    cases['no_end_record'] = base[:end]
    cases['cut_in_signature'] = base[:end + 2]
    cases['cut_in_local_header'] = base[:local[1] + 4 + 10]
    cases['cut_in_name'] = base[:local[1] + 30 + 2]
    cases['cut_in_data'] = base[:local[0] + 30 + 5 + 100]
    cases['cut_in_central_header'] = base[:central[0] + 4 + 20]
    cases['cut_in_central_name'] = base[:central[1] + 46 + 1]
    cases['cut_in_end_record'] = base[:end + 4 + 5]
    cases['method_12'] = patched(local[1] + 8, 12, '<H')
    cases['bad_crc'] = patched(local[1] + 14, 0x12345678)
    # A member passed over (its name leaves the folder) whose size runs far past the end of the file.
    hostile = stored_zip([('../skip.txt', b'x' * 50), ('b.txt', b)])
    cases['huge_skip'] = patched(records(hostile)[0][0] + 18, 0xFFFFFFF0, data=hostile)

    long_name = 'n' * 201
    cases['name_201'] = stored_zip([('a.txt', a), (long_name, b'long')])
    cases['name_200'] = stored_zip([('n' * 200, b'long enough'), ('a.txt', a)])
    # Central directory name of 201 bytes behind a local name of 200: the last name byte becomes the
    # local extra field, so every member extracts before the central record stops the run.
    central_long = stored_zip([('a.txt', a), (long_name, b'long')])
    second = records(central_long)[0][1]
    central_long = patched(second + 26, 200, '<H', central_long)
    cases['central_name_201'] = patched(second + 28, 1, '<H', central_long)

    # Deflated members whose stream ends before their data do. A size that takes in the next record
    # whole: the decoder ends, the CRC matches and the walk would go on behind b.txt.
    text = (b'deflated member ' * 40)
    pair = deflated_zip([('a.txt', text), ('b.txt', b)])
    local, central, _ = records(pair)
    cases['overstated_size'] = grow_first_member(pair, central[0] - local[1])
    # The same with a CRC that does not match: the CRC is told first.
    cases['overstated_bad_crc'] = patched(local[0] + 14, 0x12345678, data=cases['overstated_size'])
    # Deflated without compression (stored blocks), 2,043 bytes make a stream of exactly one 2,048-byte
    # read, which the decoder uses up without looking ahead: only the archive holds the bytes left over.
    pair = deflated_zip([('a.txt', STORED_BLOCKS_DATA), ('b.txt', b)], level=0)
    local, central, _ = records(pair)
    assert struct.unpack_from('<I', pair, local[0] + 18)[0] == 2048
    cases['overstated_at_read_end'] = grow_first_member(pair, central[0] - local[1])
    # A stream that the decoder rejects (its one byte: a last block of the reserved type 3), from a
    # member of no bytes, whose CRC is 0 whatever reaches the file.
    bad = raw_zip([(b'a.txt', a), (b'e.txt', b'\x07'), (b'b.txt', b)])
    local, central, _ = records(bad)
    for header, method_at, crc_at in ((local[1], 8, 14), (central[1], 10, 16)):
        struct.pack_into('<H', bad, header + method_at, 8)
        struct.pack_into('<III', bad, header + crc_at, 0, 1, 0)
    cases['decoder_fault'] = bad
    return cases


ENCRYPTED_PAIR = {'a.txt': b'encrypted member ' * 40, 'b.txt': b'second member ' * 20}


def encrypted_pair(work):
    """Info-ZIP's encrypted a.txt (deflated) and b.txt: each with bit 3 and a signed data descriptor
    that repeats the sizes of its local header."""
    os.makedirs(work)
    for name, data in ENCRYPTED_PAIR.items():
        write(os.path.join(work, name), data, '2001-02-03 04:05:06')
    target = os.path.join(work, 'pair.zip')
    run(['zip', '-q', '-X', '-9', '-P', PASSWORD, target, 'a.txt', 'b.txt'], cwd=work)
    with open(target, 'rb') as f:
        data = bytearray(f.read())
    shutil.rmtree(work)
    return data


def encrypted_header_only(pair):
    """The pair with a.txt's local size cut to its 12-byte encryption header: a deflated member with no
    stream behind the header."""
    data = bytearray(pair)
    first = records(data)[0][0]
    assert struct.unpack_from('<H', data, first + 8)[0] == 8
    struct.pack_into('<I', data, first + 18, 12)
    return data


def central_records(data):
    """The central headers and the end record, found from the end record: the local records of a
    streamed archive cannot be walked front to back by their sizes."""
    end = data.rindex(b'PK\x05\x06')
    count, _, start = struct.unpack_from('<HII', data, end + 10)
    central, pos = [], start
    for _ in range(count):
        central.append(pos)
        nlen, xlen, clen = struct.unpack_from('<HHH', data, pos + 28)
        pos += 46 + nlen + xlen + clen
    return central, end


def descriptor_at(data, member):
    """Where the data descriptor behind a member with bit 3 begins (its size from the central
    directory)."""
    header = central_records(data)[0][member]
    size, = struct.unpack_from('<I', data, header + 20)
    local, = struct.unpack_from('<I', data, header + 42)
    assert struct.unpack_from('<H', data, local + 6)[0] & 8
    nlen, xlen = struct.unpack_from('<HH', data, local + 26)
    return local + 30 + nlen + xlen + size


def streamed_zip(members):
    """Python's zipfile writing to a pipe: every member has bit 3, a local header with CRC and sizes
    0, and a signed data descriptor with the real ones behind its data."""
    raw = io.BytesIO()
    with zipfile.ZipFile(Unseekable(raw), 'w') as z:
        for name, data, method in members:
            z.writestr(zipfile.ZipInfo(name, date_time=(2000, 1, 2, 3, 4, 6)), data, method)
    return bytearray(raw.getvalue())


def without_bytes(data, at, count):
    """The archive with `count` bytes at `at` taken out, the central directory's offsets moved to match."""
    out = bytearray(data[:at] + data[at + count:])
    end = out.rindex(b'PK\x05\x06')
    struct.pack_into('<I', out, end + 16, struct.unpack_from('<I', out, end + 16)[0] - count)
    for header in central_records(out)[0]:
        offset, = struct.unpack_from('<I', out, header + 42)
        if offset > at:
            struct.pack_into('<I', out, header + 42, offset - count)
    return out


# Every record is a multiple of 4 bytes long, so every local header and the central directory stand at
# offsets that are multiples of 4: a walk that lands elsewhere and passes over four bytes at a time, as a
# set's walk does, meets none of them.
PASSOVER_MEMBERS = [
    ('first.txt', (b'the first member\n' * 30)[:509], zipfile.ZIP_STORED),
    ('declined.bin', random.Random(41).randbytes(6002), zipfile.ZIP_STORED),   # No at the question
    ('../climb.bin', random.Random(42).randbytes(6002), zipfile.ZIP_STORED),   # a refused name
    ('somedir/', b'', zipfile.ZIP_DEFLATED),   # a folder with data: the 2 bytes of an empty stream
    ('somedir/inside.txt', b'inside the folder\n' * 40, zipfile.ZIP_STORED),
    ('last.bin', random.Random(43).randbytes(3002), zipfile.ZIP_STORED),
]


def passover(out):
    """Members that the walk passes over, with members after them, for sets cut inside their data;
    passover.layout gives each member's name, the offset of its data and their size."""
    raw = io.BytesIO()
    with zipfile.ZipFile(raw, 'w') as z:
        for name, data, method in PASSOVER_MEMBERS:
            z.writestr(zipfile.ZipInfo(name, date_time=(2000, 1, 2, 3, 4, 6)), data, method)
    data = raw.getvalue()
    with open(os.path.join(out, 'passover.zip'), 'wb') as f:
        f.write(data)
    local, central, _ = records(data)
    assert all(offset % 4 == 0 for offset in local + central[:1])
    with open(os.path.join(out, 'passover.layout'), 'w') as f:
        for header in local:
            size, _, nlen, xlen = struct.unpack_from('<IIHH', data, header + 18)
            name = data[header + 30:header + 30 + nlen].decode()
            f.write(f'{name}\t{header + 30 + nlen + xlen}\t{size}\n')
    for name, member, _ in PASSOVER_MEMBERS:
        if not name.startswith('..') and not name.endswith('/'):
            write(os.path.join(out, 'passover', name), member, '2000-01-02 03:04:06')


def descriptors(pair):
    """Data descriptors that the walk must not trust, each behind valid data, and one it must."""
    stored = zipfile.ZIP_STORED
    cases = {}
    # Empty members and a folder, streamed: each descriptor repeats the local header's sizes, 0.
    cases['empty_members'] = streamed_zip([('empty.txt', b'', stored), ('folder/', b'', stored),
                                           ('folder/empty.txt', b'', stored)])
    # A streamed stored member whose 4 bytes of data and a descriptor without its signature (12
    # bytes, which the format allows) fill the 16 bytes a descriptor takes: behind them stands the next
    # record.
    plain = streamed_zip([('a.txt', b'data', stored), ('empty.txt', b'', stored)])
    sig = descriptor_at(plain, 0)
    assert plain[sig:sig + 4] == b'PK\x07\x08'
    cases['unsigned'] = without_bytes(plain, sig, 4)
    # An end record 16 bytes into a streamed member's data, its sizes' place holding zeros.
    cases['end_record_inside'] = streamed_zip([
        ('a.txt', b'sixteen\n' + bytes(8) + b'PK\x05\x06' + bytes(18) + b'rest of the data\n', stored),
        ('empty.txt', b'', stored)])
    # A streamed stored member as zipfile writes it, 32 bytes of data: on a set, whose walk passes over
    # four bytes at a time what is no record, its data lead to the next record.
    cases['streamed_data'] = streamed_zip([('a.txt', b'streamed member\n' * 2, stored),
                                           ('empty.txt', b'', stored)])
    # Info-ZIP's encrypted pair as written, and with a size in a.txt's descriptor one too large.
    cases['pair'] = pair
    at = descriptor_at(pair, 0)
    for case, field in (('packed_differs', 8), ('unpacked_differs', 12)):
        data = bytearray(pair)
        struct.pack_into('<I', data, at + field, struct.unpack_from('<I', data, at + field)[0] + 1)
        cases[case] = data
    # The pair cut 8 bytes into b.txt's descriptor.
    cases['cut_short'] = pair[:descriptor_at(pair, 1) + 8]
    return cases


# Names with bytes beyond ASCII, written as they stand: COM and LPT with a superscript digit name devices
# on NT. The superscripts one, two and three are the bytes B9, B2 and B3 under code page 1252 (half-width
# katakana under 932) and A9F6, A9F7 and A9F8 under 949, where A9F9 is a superscript four.
RAW_NAMES = {
    'com_sup1': b'COM\xb9', 'lpt_sup2_ext': b'lpt\xb2.txt', 'com_sup3_folder': b'a/Com\xb3/x.txt',
    'ok_com_acute': b'COM\xb4',
    'com_sup1_949': b'COM\xa9\xf6.txt', 'lpt_sup2_949': b'LPT\xa9\xf7', 'com_sup3_949_folder': b'a/com\xa9\xf8/x.txt',
    'ok_com_sup4_949': b'COM\xa9\xf9.txt',
}

# Code page 932: 0x95 0x5C is one character (its trail byte is '\\'), 0x81 a lead byte.
DBCS_NAMES = {
    'table': b'\x95\x5c.txt',                        # a file "<table>.txt"; under 1252 a folder and ".txt"
    'table_alone': b'\x95\x5c',                      # a file; under 1252 a folder member
    'nested': b'\x83\x5c/\x94\x5c/x.txt',              # two folders, each a character with the trail byte
    'dotdot_behind_trail': b'\x95\x5c..\\x.txt',      # ".." to the byte reading: refused everywhere
    'device_behind_trail': b'\x95\x5cCON',            # "CON" to the byte reading: refused everywhere
    'lone_lead': b'NUL\x81',                         # 932: a lead byte at the end, which could be dropped
    'e_acute': b'caf\xe9',                           # "cafe" with e acute under 1252; 932: a lone lead byte
    'lead_slash': b'\x81/x.txt',                     # 932: a lead byte before '/', which is no trail byte
    'pipe_trail': b'\x83|.txt',                      # 932: a character whose trail byte is '|'; 1252: '|'
    'no_character': b'\xa2\xe9.txt',                  # 932: 0xE9 0x2E is no character, made a middle dot
}
# Two members that Windows with code page 932 cannot both make, though code page 1252 can: a file and
# then a folder whose names differ only in the case of double-byte letters (fullwidth Latin, Greek,
# Cyrillic), and a member that ends in a trail byte 0x5C and holds no data, a file under 932, beside a
# folder of its name.
DBCS_PAIRS = {
    'fullwidth_case': [b'\x82\x60', b'\x82\x81/x.txt'],
    'greek_case': [b'\x83\x9f', b'\x83\xbf/x.txt'],
    'cyrillic_case': [b'\x84\x40', b'\x84\x70/x.txt'],
    'trail_file': [b'\x95\x5c', b'\x95\x5c/x.txt'],
}
# One archive with several members for the folder cache: folders that share leading bytes.
DBCS_FOLDERS = [b'\x95\x5c/a.txt', b'\x95\x5c/\x95\x5c.txt', b'\x95\x5c\x95\x5c/b.txt', b'\x95\x5c/c.txt',
                b'\x95/d.txt']

HOSTILE_NAMES = {
    'dotdot': '../x.txt', 'dotdot_inner': 'a/../../x.txt', 'dotdot_backslash': 'a\\..\\x.txt',
    'dotdot_folder': 'a/../', 'three_dots': '.../x.txt', 'dot_blank': 'a/. ./x.txt', 'blank': ' /x.txt',
    'dotdot_blank': '.. /x.txt', 'drive': 'c:/x.txt', 'drive_relative': 'c:x.txt', 'stream': 'a.txt:hidden',
    'con': 'CON', 'con_ext': 'con.txt', 'nul_folder': 'a/Nul/x.txt', 'nul_blank_ext': 'nul .txt',
    'aux_dot': 'AUX.', 'prn_blanks': 'prn  ', 'com1': 'COM1', 'lpt9': 'lpt9.log', 'conin': 'CONIN$',
    'conout': 'conout$.txt', 'clock': 'Clock$', 'empty': '',
    # accepted names, output relative to the unzip folder
    'ok_dotdot_prefix': 'a/..b/x.txt', 'ok_dot': './x.txt', 'ok_double_separator': 'a//b.txt',
    'ok_leading_double': '//x.txt', 'ok_rooted': '/x.txt', 'ok_console': 'CONSOLE.txt', 'ok_com10': 'COM10',
    'ok_com0': 'com0.txt', 'ok_lpt': 'LPT.txt', 'ok_backslash': 'a\\b\\x.txt', 'ok_dots_inside': 'a.b.c',
    'ok_trailing_dot_name': 'x..txt',
    # a network path can only arise from an unzip folder that is a lone separator (the test sets one)
    'network': '/\\srv\\share\\x.txt', 'network_folder': '\\srv\\share\\',
}


def extras(out, tree, names, env):
    """Info-ZIP zip keeps its UT and ux extra fields without -X; -c and -z read a comment for each file,
    then the archive's comment, from stdin. exact.bin stays out: its odd second is kept by the UT field
    and would differ from the two-second DOS time."""
    kept = [n for n in names if n != 'exact.bin']
    comments = ''.join(f'comment for {n}\n' for n in kept) + 'the archive comment\n'
    subprocess.run(['zip', '-q', '-c', '-z', os.path.join(out, 'izip_extra.zip')] + kept, cwd=tree, env=env,
                   input=comments.encode(), check=True, stdout=subprocess.DEVNULL)
    reference(out, 'izip_extra', env)


def sizes(out, env):
    """Files of many sizes (around the 2,048-byte pieces and the 32 KB window too), random, text and
    runs, deflated by zip and by zlib at levels 1, 6 and 9: no valid member may leave bytes unread."""
    rng = random.Random(99)
    words = [b'alpha ', b'beta ', b'gamma ', b'delta\n', b'x', b'yz ', b'omega ']
    tree = os.path.join(out, 'sizes')
    counts = list(range(0, 70)) + [255, 256, 257, 1023, 1024, 1025, 2047, 2048, 2049, 4095, 4097, 32767,
                                    32768, 32769, 65535, 65537, 100003]
    for size in counts:
        for kind in ('random', 'text', 'runs'):
            if kind == 'random':
                data = rng.randbytes(size)
            elif kind == 'text':
                data = b''.join(rng.choice(words) for _ in range(size // 3 + 1))[:size]
            else:
                data = bytes(65 + (i // 7) % 3 for i in range(size))
            write(os.path.join(tree, f'{kind}_{size:06d}'), data, '2002-03-04 05:06:08')
    members = sorted(os.listdir(tree))
    for level in ('1', '6', '9'):
        name = 'izip_sizes_' + level
        run(['zip', '-q', '-X', '-' + level, os.path.join(out, name + '.zip')] + members, cwd=tree, env=env)
        reference(out, name, env)
        name = 'py_sizes_' + level
        with zipfile.ZipFile(os.path.join(out, name + '.zip'), 'w', zipfile.ZIP_DEFLATED,
                             compresslevel=int(level)) as z:
            for m in members:
                z.write(os.path.join(tree, m), m)
        reference(out, name, env)


def time_zone(out):
    """DOS times are local times: unzip under TZ=Europe/Berlin (an hour ahead of UTC in winter, two in
    summer) sets each file to its local time there; the manifest keeps the result as seconds."""
    with zipfile.ZipFile(os.path.join(out, 'tz.zip'), 'w') as z:
        z.writestr(zipfile.ZipInfo('winter.txt', date_time=(2021, 1, 15, 10, 20, 30)), b'winter\n')
        z.writestr(zipfile.ZipInfo('summer.txt', date_time=(2021, 7, 15, 10, 20, 30)), b'summer\n')
    dest = os.path.join(out, 'ref', 'tz')
    os.makedirs(dest)
    run(['unzip', '-q', os.path.join(out, 'tz.zip'), '-d', dest], env=dict(os.environ, TZ='Europe/Berlin'))
    with open(os.path.join(out, 'ref', 'tz.manifest'), 'w') as m:
        for name in ('winter.txt', 'summer.txt'):
            m.write(f'{name}\t{int(os.stat(os.path.join(dest, name)).st_mtime)}\n')


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--out', required=True)
    a = p.parse_args()
    out = a.out
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    env = dict(os.environ, TZ='UTC')
    os.environ['TZ'] = 'UTC'
    time.tzset()

    tree = os.path.join(out, 'tree')
    make_tree(tree)
    names = entries(tree)
    for archive, flags in (('izip_stored', ['-0']), ('izip_deflated', ['-9']),
                           ('izip_encrypted', ['-6', '-P', PASSWORD])):
        run(['zip', '-q', '-X'] + flags + [os.path.join(out, archive + '.zip')] + names,
            cwd=tree, env=env)
    python_zip(tree, os.path.join(out, 'py_stored.zip'), zipfile.ZIP_STORED)
    python_zip(tree, os.path.join(out, 'py_deflated.zip'), zipfile.ZIP_DEFLATED)
    python_zip(tree, os.path.join(out, 'py_streamed.zip'), zipfile.ZIP_DEFLATED, stream=True)
    for archive in ('izip_stored', 'izip_deflated', 'py_stored', 'py_deflated', 'py_streamed'):
        reference(out, archive, env)
    reference(out, 'izip_encrypted', env, PASSWORD)

    os.makedirs(os.path.join(out, 'reject'))
    cases = rejections()
    pair = encrypted_pair(os.path.join(out, 'pair'))
    cases['encrypted_header_only'] = encrypted_header_only(pair)
    for case, data in cases.items():
        with open(os.path.join(out, 'reject', case + '.zip'), 'wb') as f:
            f.write(data)
    os.makedirs(os.path.join(out, 'descriptor'))
    for case, data in descriptors(pair).items():
        with open(os.path.join(out, 'descriptor', case + '.zip'), 'wb') as f:
            f.write(data)
    with open(os.path.join(out, 'reject', 'a2043.bin'), 'wb') as f:
        f.write(STORED_BLOCKS_DATA)

    # One large stored member, for runs stopped in its middle; one member to write where writes fail.
    big = random.Random(7).randbytes(40000)
    with zipfile.ZipFile(os.path.join(out, 'big.zip'), 'w') as z:
        z.writestr(zipfile.ZipInfo('big.bin', date_time=(2000, 1, 2, 3, 4, 6)), big)
    with zipfile.ZipFile(os.path.join(out, 'full.zip'), 'w') as z:
        z.writestr(zipfile.ZipInfo('full', date_time=(2000, 1, 2, 3, 4, 6)), big[:5000])

    os.makedirs(os.path.join(out, 'diskfull'))
    os.symlink('/dev/full', os.path.join(out, 'diskfull', 'full'))

    os.makedirs(os.path.join(out, 'names'))
    for case, name in HOSTILE_NAMES.items():
        raw = io.BytesIO()
        with zipfile.ZipFile(raw, 'w') as z:
            info = zipfile.ZipInfo('x', date_time=(2000, 1, 2, 3, 4, 6))
            info.filename = name      # as given, byte for byte
            z.writestr(info, b'' if name.endswith(('/', '\\')) else b'hostile data\n')
            if not case.startswith('network'):
                z.writestr(zipfile.ZipInfo('ok.txt', date_time=(2000, 1, 2, 3, 4, 6)), b'fine\n')
        # Files named after the case, behind a prefix: the case "con" must not name the console.
        with open(os.path.join(out, 'names', 'n_' + case + '.zip'), 'wb') as f:
            f.write(raw.getvalue())
        with open(os.path.join(out, 'names', 'n_' + case + '.name'), 'w') as f:
            f.write(name.encode().hex())
    for case, name in RAW_NAMES.items():
        with open(os.path.join(out, 'names', 'n_' + case + '.zip'), 'wb') as f:
            f.write(raw_zip([(name, b'hostile data\n'), (b'ok.txt', b'fine\n')]))
        with open(os.path.join(out, 'names', 'n_' + case + '.name'), 'w') as f:
            f.write(name.hex())

    os.makedirs(os.path.join(out, 'dbcs'))
    for case, name in DBCS_NAMES.items():
        with open(os.path.join(out, 'dbcs', case + '.zip'), 'wb') as f:
            f.write(raw_zip([(name, b'' if name.endswith(b'\\') else b'data\n'), (b'ok.txt', b'fine\n')]))
    with open(os.path.join(out, 'dbcs', 'folders.zip'), 'wb') as f:
        f.write(raw_zip([(name, name) for name in DBCS_FOLDERS]))
    for case, pair in DBCS_PAIRS.items():
        with open(os.path.join(out, 'dbcs', case + '.zip'), 'wb') as f:
            f.write(raw_zip([(name, b'' if name.endswith(b'\\') else b'data\n') for name in pair] +
                            [(b'ok.txt', b'fine\n')]))

    passover(out)
    extras(out, tree, names, env)
    sizes(out, env)
    time_zone(out)

    # A folder whose name begins the next member's folder name.
    with open(os.path.join(out, 'cache_prefix.zip'), 'wb') as f:
        f.write(stored_zip([('ab/x.txt', b'x'), ('a/y.txt', b'y')]))
    with zipfile.ZipFile(os.path.join(out, 'empty.zip'), 'w'):
        pass

    # Deflated members of word text, each with its size one byte too large and that byte behind its
    # data. Depending on where its stream ends, the decoder fetches the byte as look-ahead or leaves it.
    os.makedirs(os.path.join(out, 'lookahead'))
    rng = random.Random(31)
    words = [b'alpha ', b'beta ', b'gamma ', b'delta\n', b'x', b'yz ']
    for n in range(40):
        text = b''.join(rng.choice(words) for _ in range(160 + 9 * n))
        data = grow_first_member(deflated_zip([('a.txt', text), ('b.txt', b'second\n')]), 1, b'\x55')
        with open(os.path.join(out, 'lookahead', f'la_{n}.zip'), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
