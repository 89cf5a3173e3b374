#!/usr/bin/env python3
"""Streamed archives from real producers, and what Info-ZIP unzip makes of them.

    make_fixtures.py OUT

OUT/tree/                  the files: folders (one empty), deflating text, a stored binary, an empty file
OUT/py_streamed.zip        Python's zipfile writing to a stream that cannot seek: bit 3, no sizes or CRC in
                           the local headers, signed data descriptors; stored and deflated members, folder
                           entries (one deflated, with two bytes of data)
OUT/iz_pipe.zip            Info-ZIP zip writing to a pipe (zip -r - . | ...), binaries stored (-n)
OUT/iz_descriptors.zip     Info-ZIP zip -fd: data descriptors forced on a file it could have rewound
OUT/iz_crypt_pipe.zip      Info-ZIP zip -P secret writing to a pipe: encrypted, streamed
OUT/<produced>.zip         ZIP64 forms of values that fit 32 bits and bytes after the end record, as Info-ZIP,
                           Python and bsdtar write them by default, and hand edits for other producers
                           (make_archives.PRODUCED)
OUT/ref/<name>/            each archive unzipped by Info-ZIP unzip (password "secret")
"""
import os
import random
import shutil
import subprocess
import sys
import zipfile

# The builder's own tests make their archives the same way.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'host', 'builder'))
from make_archives import PRODUCED, Pipe, info_zip, producers, write_tree  # noqa: E402

PASSWORD = 'secret'
STAMP = (2022, 3, 4, 5, 6, 8)


def make_tree(root):
    rng = random.Random(2718)
    words = [''.join(rng.choice('etaoinshrdlu') for _ in range(rng.randint(2, 8))) for _ in range(500)]
    files = {
        'readme.txt': b'Streamed archives, unzipped by the self-extractor.\r\n',
        'docs/manual.txt': ' '.join(rng.choice(words) for _ in range(40000)).encode(),
        'docs/empty.txt': b'',
        'docs/deep/er/note.txt': b'a note\n' * 300,
        'data/noise.bin': rng.randbytes(70000),
        'data/zeros.bin': bytes(9000),
    }
    write_tree(root, files, ['docs/none'])
    return files


def python_streamed(tree, files, target):
    sink = Pipe()
    with zipfile.ZipFile(sink, 'w') as z:
        for folder in ('data/', 'docs/', 'docs/none/', 'docs/deep/', 'docs/deep/er/'):
            z.writestr(zipfile.ZipInfo(folder, STAMP), b'')
        info = zipfile.ZipInfo('packed-folder/', STAMP)
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, b'')
        for name in files:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_STORED if name.endswith('.bin') else zipfile.ZIP_DEFLATED
            with open(os.path.join(tree, name), 'rb') as f:
                z.writestr(info, f.read())
    with open(target, 'wb') as f:
        f.write(sink.data)


def main():
    out = sys.argv[1]
    shutil.rmtree(out, ignore_errors=True)
    tree = os.path.join(out, 'tree')
    files = make_tree(tree)
    archives = {
        'py_streamed': lambda t: python_streamed(tree, files, t),
        'iz_pipe': lambda t: info_zip('zip', tree, t, pipe=True),
        'iz_descriptors': lambda t: info_zip('zip', tree, t, '-fd'),
        'iz_crypt_pipe': lambda t: info_zip('zip', tree, t, '-P', PASSWORD, pipe=True),
    }
    for name, make in archives.items():
        make(os.path.join(out, name + '.zip'))
    plain = os.path.join(out, 'plain', 'iz_plain.zip')
    os.makedirs(os.path.dirname(plain))
    info_zip('zip', tree, plain)
    producers(out, tree, files, 'zip', 'docs/manual.txt', plain)
    for name in list(archives) + list(PRODUCED):
        target = os.path.join(out, name + '.zip')
        ref = os.path.join(out, 'ref', name)
        os.makedirs(ref)
        # 1: a warning, such as the bytes in front of an archive whose offsets do not count them
        done = subprocess.run(['unzip', '-q', '-P', PASSWORD, target, '-d', ref], stderr=subprocess.DEVNULL)
        if done.returncode not in (0, 1):
            sys.exit('unzip failed on %s (%d)' % (target, done.returncode))


if __name__ == '__main__':
    main()
