#!/usr/bin/env python3
"""Archives for the builder's tests of what the self-extractor can unzip, from real producers.

    make_archives.py OUT ZIP

OUT/wtree/              the files (folders, text, binary, an empty file)
OUT/py_seekable.zip     Python's zipfile writing to a file: full local headers, no descriptors
OUT/py_streamed.zip     the same members written to a pipe (bit 3, zero sizes, signed descriptors), with
                        a member comment, an extra field, an archive comment and a deflated folder entry
OUT/iz_pipe.zip         Info-ZIP zip writing to a pipe (bit 3, sizes left out, signed descriptors)
OUT/iz_descriptors.zip  Info-ZIP zip -fd: descriptors forced although the file could be rewound
OUT/iz_crypt_pipe.zip   Info-ZIP zip -P secret writing to a pipe (encrypted, check byte from the time)
OUT/iz_crypt.zip        Info-ZIP zip -P secret to a file (bit 3 with full local headers and descriptors)
OUT/name_200.zip, name_201.zip   a member named with 200 and 201 bytes
OUT/bzip2.zip, lzma.zip          methods 12 and 14
OUT/zip64_local.zip     Python with force_zip64: ZIP64 sizes in the local header only
OUT/no_name.zip         a member without a name
OUT/folder_data.zip     a folder entry that holds data
OUT/twice.zip           two identical members "same.txt"
OUT/prefixed.zip        bytes in front of the first member, offsets adjusted by zip -A
OUT/plain.zip           stored members "abc.txt" (3 bytes) and "empty.txt", deflated "text.txt"
"""
import io
import os
import random
import shutil
import subprocess
import sys
import warnings
import zipfile

STAMP = (2023, 6, 7, 8, 9, 10)
MTIME = 1686125350


def write_tree(root, files, folders):
    """The files (relative name to bytes) and the extra, empty folders below root."""
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
    for folder in folders:
        os.makedirs(os.path.join(root, folder), exist_ok=True)


def tree(root):
    rng = random.Random(11)
    files = {
        'readme.txt': b'read me\n',
        'docs/guide.txt': b''.join(b'line %d of the guide\n' % i for i in range(3000)),
        'docs/empty.txt': b'',
        'bin/noise.bin': rng.randbytes(5000),
    }
    write_tree(root, files, ['docs/none'])
    for folder, dirs, names in os.walk(root):
        for name in dirs + names:
            os.utime(os.path.join(folder, name), (MTIME, MTIME))
    return files


class Pipe(io.RawIOBase):
    """A stream that cannot seek or tell, as a pipe."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def python_archive(target, streamed, files):
    sink = Pipe() if streamed else open(target, 'wb')
    with zipfile.ZipFile(sink, 'w') as z:
        z.comment = b'archive comment'
        for name in ('bin/', 'docs/', 'docs/none/'):
            z.writestr(zipfile.ZipInfo(name, STAMP), b'')
        info = zipfile.ZipInfo('deflated-folder/', STAMP)
        info.compress_type = zipfile.ZIP_DEFLATED    # two bytes of an empty stream, nothing unpacked
        z.writestr(info, b'')
        for name, data in files.items():
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_STORED if name.endswith('.bin') else zipfile.ZIP_DEFLATED
            if name == 'readme.txt':
                info.comment = b'a member comment'
                info.extra = b'\xfe\xca\x04\x00abcd'
            z.writestr(info, data)
    if streamed:
        with open(target, 'wb') as f:
            f.write(sink.data)
    else:
        sink.close()


def info_zip(zip_tool, root, target, *options, pipe=False):
    cmd = [zip_tool, '-q', '-r', '-n', '.bin', *options, '-' if pipe else target, '.']   # with extra fields
    if pipe:
        # Through a pipe: on a file behind its standard output zip would seek back and fill in the sizes.
        with open(target, 'wb') as f:
            f.write(subprocess.run(cmd, cwd=root, check=True, stdout=subprocess.PIPE).stdout)
    else:
        subprocess.run(cmd, cwd=root, check=True)


def single(target, members, method=zipfile.ZIP_STORED):
    with zipfile.ZipFile(target, 'w') as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = method
            z.writestr(info, data)


def main():
    out, zip_tool = sys.argv[1], sys.argv[2]
    root = os.path.join(out, 'wtree')
    shutil.rmtree(root, ignore_errors=True)
    files = tree(root)
    python_archive(os.path.join(out, 'py_seekable.zip'), False, files)
    python_archive(os.path.join(out, 'py_streamed.zip'), True, files)
    info_zip(zip_tool, root, os.path.join(out, 'iz_pipe.zip'), pipe=True)
    info_zip(zip_tool, root, os.path.join(out, 'iz_descriptors.zip'), '-fd')
    info_zip(zip_tool, root, os.path.join(out, 'iz_crypt_pipe.zip'), '-P', 'secret', pipe=True)
    info_zip(zip_tool, root, os.path.join(out, 'iz_crypt.zip'), '-P', 'secret')

    single(os.path.join(out, 'name_200.zip'), [('n' * 200, b'two hundred'), ('after.txt', b'after')])
    single(os.path.join(out, 'name_201.zip'), [('before.txt', b'before'), ('n' * 201, b'too long')])
    for name, method in (('bzip2', zipfile.ZIP_BZIP2), ('lzma', zipfile.ZIP_LZMA)):
        single(os.path.join(out, name + '.zip'), [('a.txt', b'packed ' * 100)], method)
    with zipfile.ZipFile(os.path.join(out, 'zip64_local.zip'), 'w') as z:
        with z.open(zipfile.ZipInfo('big-to-be.txt', STAMP), 'w', force_zip64=True) as member:
            member.write(b'not big at all\n')
    single(os.path.join(out, 'no_name.zip'), [('', b'no name')])
    single(os.path.join(out, 'folder_data.zip'), [('folder/', b'data in a folder entry')])
    with warnings.catch_warnings():
        warnings.simplefilter('ignore')   # the duplicate name
        single(os.path.join(out, 'twice.zip'), [('same.txt', b'same'), ('same.txt', b'same')])
    with zipfile.ZipFile(os.path.join(out, 'plain.zip'), 'w') as z:
        z.writestr(zipfile.ZipInfo('abc.txt', STAMP), b'abc')
        z.writestr(zipfile.ZipInfo('empty.txt', STAMP), b'')
        info = zipfile.ZipInfo('text.txt', STAMP)
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, b'text ' * 99)
    prefixed = os.path.join(out, 'prefixed.zip')
    with open(prefixed, 'wb') as f:
        f.write(b'\x00' * 100 + open(os.path.join(out, 'plain.zip'), 'rb').read())
    subprocess.run([zip_tool, '-q', '-A', prefixed], check=True)


if __name__ == '__main__':
    main()
