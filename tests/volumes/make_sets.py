#!/usr/bin/env python3
"""Archives for the multi-volume tests, made with Info-ZIP zip from a small tree of files.

src/                 the files: a text, a folder with 150,000 random bytes and an empty file, a large text
plain.zip            the tree, deflated where it pays (zip -9)
crypt.zip            the two large files and the text, encrypted with the password "secret" (zip -P)
split.z01 ... .zip   the tree as a split archive of 64 KiB pieces (zip -s 64k)
streamed.zip         the tree as zip writes it to a pipe: no compressed sizes in the local headers
"""
import argparse
import os
import random
import shutil
import subprocess

STAMP = 1_300_000_000  # a fixed time, so that the archives come out the same on every build


def make_tree(root):
    rnd = random.Random(113)
    files = {
        "readme.txt": "".join(f"Line {i}: the quick brown fox jumps over the lazy dog.\r\n"
                              for i in range(120)).encode(),
        "data/random.bin": bytes(rnd.getrandbits(8) for _ in range(150_000)),
        "data/empty.txt": b"",
        "text/big.txt": "".join(f"{i:06d} {rnd.choice(['alpha', 'beta', 'gamma', 'delta'])} "
                                f"{rnd.randrange(10**9)}\n" for i in range(16_000)).encode(),
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    for folder, _, names in os.walk(root):
        for name in names + [""]:
            os.utime(os.path.join(folder, name), (STAMP, STAMP))


def zip_in(src, *args):
    subprocess.run(["zip", "-q", "-X", *args], cwd=src, check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    out = parser.parse_args().out
    shutil.rmtree(out, ignore_errors=True)
    src = os.path.join(out, "src")
    make_tree(src)
    zip_in(src, "-r", "-9", "../plain.zip", "readme.txt", "data", "text")
    zip_in(src, "-9", "-P", "secret", "../crypt.zip", "readme.txt", "data/random.bin", "text/big.txt")
    zip_in(src, "-r", "-9", "-s", "64k", "../split.zip", "readme.txt", "data", "text")
    piped = subprocess.run(["zip", "-q", "-X", "-r", "-9", "-", "readme.txt", "data", "text"], cwd=src,
                           check=True, stdout=subprocess.PIPE).stdout
    with open(os.path.join(out, "streamed.zip"), "wb") as f:
        f.write(piped)


if __name__ == "__main__":
    main()
