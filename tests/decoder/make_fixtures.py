#!/usr/bin/env python3
"""Encrypted archives for the decryption tests, made at build time.

<out>/text.txt, binary.bin, empty.txt   the plain members
<out>/members.txt   their names, one a line, in the order in which both archives hold them
<out>/infozip.zip   Info-ZIP zip -P: flags 0x9, check byte from the time, data descriptors
<out>/python.zip    a small traditional encryptor of our own: flags 0x1, check byte from the CRC, a
                    deflated and a stored member and a password with a byte above 0x7F; read back with
                    Python's zipfile before it is kept
"""
import argparse
import os
import random
import struct
import subprocess
import sys
import zipfile
import zlib

INFOZIP_PASSWORD = 'secret'
PYTHON_PASSWORD = b'k\xe9y 7'


def crc_table():
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    return table


CRC = crc_table()


class Cipher:
    def __init__(self, password):
        self.k = [0x12345678, 0x23456789, 0x34567890]
        for b in password:
            self.advance(b)

    def advance(self, p):
        k = self.k
        k[0] = CRC[(k[0] ^ p) & 0xFF] ^ (k[0] >> 8)
        k[1] = ((k[1] + (k[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k[2] = CRC[(k[2] ^ (k[1] >> 24)) & 0xFF] ^ (k[2] >> 8)

    def encrypt(self, data):
        out = bytearray()
        for p in data:
            t = (self.k[2] | 2) & 0xFFFF
            out.append(p ^ (((t * (t ^ 1)) >> 8) & 0xFF))
            self.advance(p)
        return bytes(out)


def python_zip(path, members, password):
    rng = random.Random(1)
    body, central = bytearray(), bytearray()
    dos_time, dos_date = 0x6A5B, 0x5921
    for name, data, method in members:
        crc = zlib.crc32(data)
        packed = data
        if method == 8:
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            packed = c.compress(data) + c.flush()
        header = bytes(rng.randrange(256) for _ in range(11)) + bytes([crc >> 24])
        payload = Cipher(password).encrypt(header + packed)
        offset = len(body)
        fields = struct.pack('<HHHHHIII', 20, 1, method, dos_time, dos_date, crc, len(payload), len(data))
        body += b'PK\x03\x04' + fields + struct.pack('<HH', len(name), 0) + name.encode() + payload
        central += (b'PK\x01\x02' + struct.pack('<H', 20) + fields +
                    struct.pack('<HHHHHII', len(name), 0, 0, 0, 0, 0, offset) + name.encode())
    end = b'PK\x05\x06' + struct.pack('<HHHHIIH', 0, 0, len(members), len(members), len(central), len(body), 0)
    with open(path, 'wb') as f:
        f.write(body + central + end)


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--out', required=True)
    out = p.parse_args().out
    os.makedirs(out, exist_ok=True)
    rng = random.Random(7)
    words = ['window', 'stream', 'block', 'the', 'of', 'code', 'member', 'archive', 'password', 'key']
    text = ' '.join(rng.choice(words) for _ in range(20000)).encode()
    binary = bytes(rng.randrange(256) for _ in range(5000))
    plain = {'text.txt': text, 'binary.bin': binary, 'empty.txt': b''}
    for name, data in plain.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)
    with open(os.path.join(out, 'members.txt'), 'w') as f:
        f.write(''.join(name + '\n' for name in plain))

    infozip = os.path.join(out, 'infozip.zip')
    if os.path.exists(infozip):
        os.remove(infozip)
    subprocess.run(['zip', '-q', '-X', '-P', INFOZIP_PASSWORD, infozip] + list(plain), cwd=out, check=True)
    methods = {'text.txt': 8, 'binary.bin': 0, 'empty.txt': 0}
    python_zip(os.path.join(out, 'python.zip'), [(name, data, methods[name]) for name, data in plain.items()],
               PYTHON_PASSWORD)

    for archive, password in (('infozip.zip', INFOZIP_PASSWORD.encode()), ('python.zip', PYTHON_PASSWORD)):
        with zipfile.ZipFile(os.path.join(out, archive)) as z:
            if z.namelist() != list(plain):
                sys.exit(f'make_fixtures: {archive} holds {z.namelist()}')
            for name, data in plain.items():
                if z.read(name, pwd=password) != data:
                    sys.exit(f'make_fixtures: {archive}: {name} does not read back')


if __name__ == '__main__':
    main()
