#!/usr/bin/env python3
"""Makes a self-extractor of more than 2 GiB with the host builder, for the wine test beside this file.

    make_large.py OUT_DIR --stub STUB.EXE --builder SFXBUILD --big-size N --aux-size N --byte B

The archive comes from Info-ZIP zip, in this order: big.bin, N bytes of the byte B, stored; aux.bin, N
zeros, stored, a device name that the stub passes over, across the 2 GiB mark; after.txt, deflated
text, behind the mark. OUT_DIR then holds large.exe and after.txt (the text the stub must write); the
inputs and the archive are gone. Where their bytes are zeros the files are holes (fallocate
--dig-holes), so that they cost little disk. On failure OUT_DIR is removed.
"""
import argparse
import os
import shutil
import subprocess
import sys
import zipfile

TwoGiB = 1 << 31


def write_repeated(path, size, byte):
    chunk = bytes([byte]) * (1 << 20)
    with open(path, 'wb') as out:
        left = size
        while left:
            count = min(left, len(chunk))
            out.write(chunk[:count])
            left -= count


def dig_holes(path):
    subprocess.run(['fallocate', '--dig-holes', path], check=True)


def make(args):
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    source = os.path.join(out, 'source')
    os.makedirs(source)
    write_repeated(os.path.join(source, 'big.bin'), args.big_size, args.byte)
    with open(os.path.join(source, 'aux.bin'), 'wb') as aux:
        aux.truncate(args.aux_size)                 # a hole: zip reads zeros
    text = b''.join(b'after the 2 GiB mark, line %d\r\n' % i for i in range(1, 301))
    with open(os.path.join(out, 'after.txt'), 'wb') as expected:
        expected.write(text)
    shutil.copy(os.path.join(out, 'after.txt'), source)

    archive = os.path.join(out, 'large.zip')
    # -n .bin stores the .bin files and deflates the rest; -X leaves out the Unix extra fields.
    subprocess.run(['zip', '-q', '-X', '-n', '.bin', archive, 'big.bin', 'aux.bin', 'after.txt'],
                   cwd=source, check=True)
    shutil.rmtree(source)
    dig_holes(archive)

    # The layout the test stands for: aux.bin starts below the mark and ends beyond it.
    with zipfile.ZipFile(archive) as z:
        members = {info.filename: info for info in z.infolist()}
        names = [info.filename for info in z.infolist()]
    if names != ['big.bin', 'aux.bin', 'after.txt']:
        sys.exit('make_large: unexpected members %s' % names)
    aux = members['aux.bin']
    if not aux.header_offset < TwoGiB < aux.header_offset + aux.compress_size:
        sys.exit('make_large: aux.bin (at %d, %d bytes) does not cross the 2 GiB mark'
                 % (aux.header_offset, aux.compress_size))

    exe = os.path.join(out, 'large.exe')
    subprocess.run([args.builder, '--stub', args.stub, '--zip', archive, '--out', exe], check=True,
                   stdout=subprocess.DEVNULL)
    os.remove(archive)
    dig_holes(exe)
    size, used = os.path.getsize(exe), os.stat(exe).st_blocks * 512
    print('make_large: %s, %d bytes, %d of them on disk' % (exe, size, used))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('out')
    parser.add_argument('--stub', required=True)
    parser.add_argument('--builder', required=True)
    parser.add_argument('--big-size', type=int, required=True)
    parser.add_argument('--aux-size', type=int, required=True)
    parser.add_argument('--byte', type=lambda text: int(text, 0), required=True)
    args = parser.parse_args()
    if not os.access(args.builder, os.X_OK):
        sys.exit('make_large: no host builder at %s (build the host preset first)' % args.builder)
    try:
        make(args)
    except BaseException:
        shutil.rmtree(os.path.abspath(args.out), ignore_errors=True)
        raise


if __name__ == '__main__':
    main()
