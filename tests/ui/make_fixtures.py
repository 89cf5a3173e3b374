#!/usr/bin/env python3
"""Makes the ZIP archives that the dialog tests and the 32-bit smoke run unzip.

    make_fixtures.py SAMPLE_DIR OUT_DIR

Info-ZIP zip makes the sample, the encrypted archive (traditional encryption, -P) and the ZIP64 one;
fflate (tests/npm) the streamed one behind a script; Python's zipfile makes the others. Every archive is deterministic (fixed times, generated contents).
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile

# The builder's tests make streamed archives the same way.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'host', 'builder'))
from make_archives import PREFIX, Pipe, fflate_stream  # noqa: E402

STAMP = (2024, 5, 17, 10, 30, 0)
MTIME = 1715941800  # the same moment as a Unix time, for the files that zip reads


def words(size, seed):
    """Text of pseudo-random words: it deflates, but not to nothing."""
    rng = random.Random(seed)
    vocabulary = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9)))
                  for _ in range(4000)]
    out, length = [], 0
    while length < size:
        line = ' '.join(rng.choice(vocabulary) for _ in range(rng.randint(6, 14))) + '\n'
        out.append(line)
        length += len(line)
    return ''.join(out).encode('ascii')[:size]


def write_zip(path, members, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, 'w') as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = method
            info.external_attr = 0o644 << 16
            z.writestr(info, data, compresslevel=9)


def write_zeros_member(path, first, name, size):
    """A small member, then `size` zero bytes deflated, streamed so that nothing large is held."""
    with zipfile.ZipFile(path, 'w') as z:
        info = zipfile.ZipInfo(first[0], STAMP)
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, first[1])
        info = zipfile.ZipInfo(name, STAMP)
        info.compress_type = zipfile.ZIP_DEFLATED
        with z.open(info, 'w', force_zip64=False) as out:
            block = bytes(1 << 20)
            for _ in range(size >> 20):
                out.write(block)


def write_streamed_zip(path, members):
    """zipfile writing to a stream that cannot seek, as a pipe: local headers without the sizes and CRC
    (general-purpose bit 3), which go in data descriptors behind the data."""
    sink = Pipe()
    with zipfile.ZipFile(sink, 'w') as z:
        for name, data, method in members:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = method
            z.writestr(info, data, compresslevel=9)
    with open(path, 'wb') as f:
        f.write(sink.data)


def run_zip(folder, archive, *options):
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            os.utime(os.path.join(root, name), (MTIME, MTIME))
    subprocess.run(['zip', '-q', '-X', '-9', '-r', *options, archive, '.'], cwd=folder, check=True)


def main():
    sample, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        # The demo's sample folder, with its folder members.
        copy = os.path.join(work, 'sample')
        shutil.copytree(sample, copy)
        target = os.path.join(out, 'sample.zip')
        if os.path.exists(target):
            os.remove(target)
        run_zip(copy, os.path.abspath(target))

        # Encrypted with the password "secret".
        enc = os.path.join(work, 'enc')
        os.makedirs(os.path.join(enc, 'two'))
        open(os.path.join(enc, 'one.txt'), 'wb').write(b'first encrypted member\n' * 20)
        open(os.path.join(enc, 'two', 'three.txt'), 'wb').write(words(20000, 3))
        target = os.path.join(out, 'enc.zip')
        if os.path.exists(target):
            os.remove(target)
        run_zip(enc, os.path.abspath(target), '-P', 'secret')

        # ZIP64 records for sizes that fit 32 bits (zip -fz), which the builder writes anew as plain ones.
        z64 = os.path.join(work, 'z64')
        os.makedirs(os.path.join(z64, 'docs'))
        open(os.path.join(z64, 'docs', 'words.txt'), 'wb').write(words(100000, 9))
        open(os.path.join(z64, 'end.txt'), 'wb').write(b'end\r\n')
        target = os.path.join(out, 'zip64.zip')
        if os.path.exists(target):
            os.remove(target)
        run_zip(z64, os.path.abspath(target), '-fz')

        # fflate's streaming output (bit 3 in its local headers only) behind a script that its offsets
        # do not count: the builder leaves the script out and writes the archive anew.
        ff = os.path.join(work, 'ff')
        os.makedirs(os.path.join(ff, 'docs'))
        open(os.path.join(ff, 'docs', 'words.txt'), 'wb').write(words(200000, 5))
        open(os.path.join(ff, 'raw.bin'), 'wb').write(bytes(range(256)) * 32)
        open(os.path.join(ff, 'tail.txt'), 'wb').write(b'tail\r\n')
        streamed = os.path.join(work, 'ff.zip')
        fflate_stream(streamed, ff)
        with open(os.path.join(out, 'fflate_prefixed.zip'), 'wb') as f:
            f.write(PREFIX + open(streamed, 'rb').read())

    write_zip(os.path.join(out, 'small.zip'), [
        ('a.txt', b'alpha\r\n'),
        ('sub/b.txt', b'bravo bravo\r\n'),
        ('c.txt', b'charlie\r\n'),
    ])
    # A few MB that deflate to well over 0x80000 bytes: the meter shows at once.
    write_zip(os.path.join(out, 'big.zip'), [('big.txt', words(4 << 20, 1)), ('after.txt', b'after\r\n')])
    # Small when packed, large when unpacked: the meter waits for its timer, and the run lasts.
    write_zeros_member(os.path.join(out, 'long.zip'), ('first.txt', b'first\r\n'), 'zeros.bin', 64 << 20)
    # Streamed: local headers without sizes, which the builder writes anew for the stub's walk.
    write_streamed_zip(os.path.join(out, 'streamed.zip'), [
        ('docs/', b'', zipfile.ZIP_STORED),
        ('docs/words.txt', words(300000, 7), zipfile.ZIP_DEFLATED),
        ('stored.bin', bytes(range(256)) * 64, zipfile.ZIP_STORED),
        ('last.txt', b'last\r\n', zipfile.ZIP_DEFLATED),
    ])
    # Names that point outside the unzip folder, between harmless ones.
    write_zip(os.path.join(out, 'hostile.zip'), [
        ('ok/ok.txt', b'ok\r\n'),
        ('../evil1.txt', b'evil\r\n'),
        ('a/../../evil2.txt', b'evil\r\n'),
        ('a\\..\\..\\evil3.txt', b'evil\r\n'),
        ('../', b''),
        ('/rooted.txt', b'rooted\r\n'),
        ('a..b/dots.txt', b'dots\r\n'),
    ])


if __name__ == '__main__':
    main()
