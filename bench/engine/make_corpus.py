#!/usr/bin/env python3
"""Writes the benchmark's input: many files of mixed kinds, a few hundred MB in all, zipped with -6.

Text (words, compresses well), binary records (compresses somewhat) and random bytes (stored blocks),
in a tree of folders, with sizes from a few bytes to several MB. Fixed seed: the same corpus every time.
"""
import argparse
import os
import random
import shutil
import subprocess


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--out', required=True)
    p.add_argument('--megabytes', type=int, default=300)
    a = p.parse_args()
    src = os.path.join(a.out, 'src')
    shutil.rmtree(src, ignore_errors=True)
    rng = random.Random(1234)
    words = [''.join(rng.choice('etaoinshrdlucmfwyp') for _ in range(rng.randint(1, 10))) for _ in range(5000)]
    text_pool = ' '.join(rng.choice(words) + ('\n' if rng.random() < 0.1 else '') for _ in range(800000)).encode()
    record_pool = b''.join(rng.randint(0, 1 << 20).to_bytes(4, 'little') + bytes(rng.choice(b'ABCD') for _ in range(12))
                           for _ in range(200000))
    target, total, n = a.megabytes << 20, 0, 0
    while total < target:
        kind = rng.choice(('text', 'text', 'records', 'random'))
        size = int(min(rng.lognormvariate(10, 2), 8 << 20))
        if kind == 'random':
            data = rng.randbytes(size)
        else:
            pool = text_pool if kind == 'text' else record_pool
            at = rng.randrange(len(pool))
            data = (pool[at:] + pool)[:size]
        folder = os.path.join(src, f'd{n % 37:02d}', f's{n % 11}')
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f'f{n:05d}.{kind}'), 'wb') as f:
            f.write(data)
        total += size
        n += 1
    archive = os.path.join(a.out, 'corpus.zip')
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run(['zip', '-q', '-r', '-6', archive, '.'], cwd=src, check=True)
    print(f'{n} files, {total / (1 << 20):.0f} MB, archive {os.path.getsize(archive) / (1 << 20):.0f} MB')


if __name__ == '__main__':
    main()
