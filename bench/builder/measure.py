#!/usr/bin/env python3
"""Times the builder against `unzip -tqq` on one archive, in turns, and prints each run's time and peak
resident memory, the best of each and their ratio. Both read every member and check its CRC-32 (the
builder decodes the deflated ones with the self-extractor's own decoder); the builder also writes the
self-extractor.

    measure.py SFXBUILD STUB ARCHIVE WORK_FOLDER [ROUNDS]
"""
import os
import subprocess
import sys


def run(command):
    """Seconds and peak resident MiB of one run. GNU time measures the peak: a child that Python forks
    would count Python's own pages as its peak."""
    done = subprocess.run(['/usr/bin/time', '-f', '%e %M'] + command, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit('%s failed (%d): %s' % (command[0], done.returncode, done.stderr))
    seconds, kib = done.stderr.split()[-2:]
    return float(seconds), int(kib) / 1024.0


def main():
    sfxbuild, stub, archive, work = sys.argv[1:5]
    rounds = int(sys.argv[5]) if len(sys.argv) > 5 else 3
    out = os.path.join(work, 'setup.exe')
    commands = {
        'unzip -tqq': ['unzip', '-tqq', archive],
        'sfxbuild': [sfxbuild, '--stub', stub, '--zip', archive, '--out', out],
    }
    subprocess.run(['cat', archive], stdout=subprocess.DEVNULL, check=True)   # the archive in the page cache
    best = {}
    for k in range(rounds):
        for name, command in commands.items():
            seconds, mib = run(command)
            print('round %d  %-11s %6.2f s  %7.1f MiB peak' % (k + 1, name, seconds, mib))
            old = best.get(name, (float('inf'), 0.0))
            best[name] = (min(old[0], seconds), max(old[1], mib))
        os.remove(out)
    size = os.path.getsize(archive) / 1e6
    print('archive: %.0f MB' % size)
    for name, (seconds, mib) in best.items():
        print('best %-11s %6.2f s  (%.0f MB/s), peak %.1f MiB' % (name, seconds, size / seconds, mib))
    print('sfxbuild / unzip -tqq: %.2f' % (best['sfxbuild'][0] / best['unzip -tqq'][0]))


if __name__ == '__main__':
    main()
