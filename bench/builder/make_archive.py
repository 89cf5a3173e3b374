#!/usr/bin/env python3
"""Writes the builder benchmark's archive, an installer of about 1.1 GB, with Python's zipfile: four
stored members of 256 MiB of random bytes, a deflated text member of 160 MiB and 20,000 small deflated
text files in 100 folders. The text comes from a generated vocabulary, the same on every machine.

    make_archive.py OUT.zip
"""
import os
import random
import sys
import zipfile

MiB = 1 << 20
DATE = (2024, 1, 1, 0, 0, 0)


def main():
    out = sys.argv[1]
    rnd = random.Random(1)
    letters = 'etaoinshrdlucmfwypvbgkjqxz'
    vocab = [''.join(rnd.choice(letters[:rnd.randint(6, 26)]) for _ in range(rnd.randint(2, 11)))
             for _ in range(4000)]
    lines = [(' '.join(rnd.choice(vocab) for _ in range(rnd.randint(4, 16))) + '\n').encode() for _ in range(6000)]
    with zipfile.ZipFile(out + '.part', 'w') as z:
        for i in range(4):
            info = zipfile.ZipInfo('data/blob%d.bin' % i, DATE)
            info.file_size = 256 * MiB
            with z.open(info, 'w') as f:
                for _ in range(256):
                    f.write(os.urandom(MiB))
        info = zipfile.ZipInfo('docs/log.txt', DATE)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.file_size = 160 * MiB
        with z.open(info, 'w') as f:
            left = 160 * MiB
            while left:
                piece = b''.join(rnd.choice(lines) for _ in range(4000))[:left]
                f.write(piece)
                left -= len(piece)
        for i in range(20000):
            text = b''.join(rnd.choice(lines) for _ in range(rnd.randint(2, 60)))
            z.writestr(zipfile.ZipInfo('src/pkg%03d/file%05d.txt' % (i // 200, i), DATE), text,
                       compress_type=zipfile.ZIP_DEFLATED)
    os.replace(out + '.part', out)


if __name__ == '__main__':
    main()
