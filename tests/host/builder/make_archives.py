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
ZIP64 forms of values that fit 32 bits, trailing bytes, fflate's streaming writer and archives behind a
prefix, as producers write them by default (see producers()): iz_stdin.zip, iz_stdin_pipe.zip,
iz_fz.zip, py_zip64.zip, py_zip64_pipe.zip, bsd_zip64.zip, bsd_padded.zip, ff_stream.zip,
iz_adjusted.zip (zip -A), plain_prefix.zip and prefix_fz.zip (a script simply put in front), and,
edited by hand for producers that cannot run here, central_zip64.zip, zip64_descriptor20.zip and
zip64_end.zip
OUT/many.zip            65,536 empty members: a ZIP64 end record that is needed
OUT/no_name.zip         a member without a name
OUT/folder_data.zip     a folder entry that holds data
OUT/twice.zip           two identical members "same.txt"
OUT/prefixed.zip        bytes in front of the first member, offsets adjusted by zip -A
OUT/plain.zip           stored members "abc.txt" (3 bytes) and "empty.txt", deflated "text.txt"
OUT/user_PRODUCER.zip   a user's project folder (see user_folders()) as each producer zips it by default:
                        iz (Info-ZIP zip -r), iz_y (zip -r -y, which stores links), py (Python's zipfile),
                        bsd (bsdtar), 7z (7-Zip's 7zz -snl, which stores links); clean_PRODUCER.zip the same
                        folder without the names that the self-extractor makes otherwise than unzip
OUT/many_aux.zip        2,000 files named aux.N, zipped by Info-ZIP
"""
import io
import os
import random
import shutil
import struct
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
        piped(cmd, root, target)
    else:
        subprocess.run(cmd, cwd=root, check=True)


def piped(cmd, cwd, target, stdin=None):
    """A producer writing to its standard output, a pipe it cannot seek back in."""
    with open(target, 'wb') as f:
        f.write(subprocess.run(cmd, cwd=cwd, check=True, input=stdin, stdout=subprocess.PIPE).stdout)


def python_zip64(target, files, streamed):
    """Python's zipfile with force_zip64 on every member: ZIP64 sizes in the local headers."""
    sink = Pipe() if streamed else open(target, 'wb')
    with zipfile.ZipFile(sink, 'w') as z:
        for name, data in files.items():
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_STORED if name.endswith('.bin') else zipfile.ZIP_DEFLATED
            with z.open(info, 'w', force_zip64=True) as member:
                member.write(data)
    if streamed:
        with open(target, 'wb') as f:
            f.write(sink.data)
    else:
        sink.close()


def records(data):
    """(central header offset, end record offset) of every central entry of a plain archive."""
    end = data.rindex(b'PK\5\6')
    count, at = struct.unpack_from('<H', data, end + 10)[0], struct.unpack_from('<I', data, end + 16)[0]
    entries = []
    for _ in range(count):
        entries.append(at)
        at += 46 + sum(struct.unpack_from('<HHH', data, at + 28))
    return entries, end


def central_zip64(source, target):
    """Every central header gives its sizes and its local header's offset in a ZIP64 extra field, as
    yazl's forceZip64Format writes them; the local headers and the end record stay plain."""
    data = open(source, 'rb').read()
    entries, end = records(data)
    out = bytearray(data[:entries[0]])
    for at in entries:
        nlen, xlen, clen = struct.unpack_from('<HHH', data, at + 28)
        header = bytearray(data[at:at + 46])
        packed, unpacked = struct.unpack_from('<II', header, 20)
        local = struct.unpack_from('<I', header, 42)[0]
        struct.pack_into('<II', header, 20, 0xFFFFFFFF, 0xFFFFFFFF)
        struct.pack_into('<I', header, 42, 0xFFFFFFFF)
        struct.pack_into('<H', header, 30, xlen + 28)
        out += header + data[at + 46:at + 46 + nlen + xlen]
        out += struct.pack('<HHQQQ', 1, 24, unpacked, packed, local) + data[at + 46 + nlen + xlen:at + 46 + nlen + xlen + clen]
    tail = bytearray(data[end:])
    struct.pack_into('<I', tail, 12, len(out) - entries[0])
    open(target, 'wb').write(out + tail)


def unsigned_descriptors(source, target):
    """The 24-byte ZIP64 data descriptors of a streamed archive without their signatures: 20 bytes."""
    data = open(source, 'rb').read()
    entries, end = records(data)
    locals_ = sorted(struct.unpack_from('<I', data, at + 42)[0] for at in entries)
    bounds = locals_[1:] + [entries[0]]
    out, moved = bytearray(), {}
    for start, stop in zip(locals_, bounds):
        moved[start] = len(out)
        piece = data[start:stop]
        assert piece[-24:-20] == b'PK\7\x08', 'no 24-byte descriptor'
        out += piece[:-24] + piece[-20:]
    central = len(out)
    for at in entries:
        header = bytearray(data[at:at + 46 + sum(struct.unpack_from('<HHH', data, at + 28))])
        struct.pack_into('<I', header, 42, moved[struct.unpack_from('<I', header, 42)[0]])
        out += header
    tail = bytearray(data[end:])
    struct.pack_into('<I', tail, 16, central)
    open(target, 'wb').write(out + tail)


def zip64_end_record(source, target):
    """A ZIP64 end record and its locator in front of the end record, whose fields give way to them, as
    writers that always write ZIP64 ones do; the members stay plain."""
    data = open(source, 'rb').read()
    entries, end = records(data)
    count, size, offset = struct.unpack_from('<HHII', data, end + 8)[1:]
    record = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, count, count, size, offset)
    locator = struct.pack('<IIQI', 0x07064b50, 0, end, 1)
    tail = bytearray(data[end:])
    struct.pack_into('<HHII', tail, 8, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
    open(target, 'wb').write(data[:end] + record + locator + tail)


PRODUCED = ('iz_stdin', 'iz_stdin_pipe', 'iz_fz', 'py_zip64', 'py_zip64_pipe', 'bsd_zip64', 'bsd_padded',
            'central_zip64', 'zip64_descriptor20', 'zip64_end', 'ff_stream', 'iz_adjusted', 'plain_prefix',
            'prefix_fz')

# What users put in front of an archive: a script that unpacks what follows it.
PREFIX = b'#!/bin/sh\n# the archive follows this script\nexec unzip -o "$0" "$@"\n'


def fflate_stream(target, root):
    """fflate's Zip class, streaming (fflate_zip.js); fflate comes from tests/npm (scripts/setup.sh)."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'fflate_zip.js')
    subprocess.run(['node', script, target, root], check=True)


def producers(out, root, files, zip_tool, stdin_member, plain):
    """ZIP64 forms of small values, trailing bytes, fflate's streaming output and prefixes, as producers
    write them by default (PRODUCED): the tree below root (whose files are `files`), the file
    stdin_member of it given on standard input, and `plain`, a plain archive of the tree for the hand
    edits."""
    data = open(os.path.join(root, stdin_member), 'rb').read()
    # Info-ZIP takes a member from standard input as possibly large: ZIP64 local sizes and end record.
    subprocess.run([zip_tool, '-q', os.path.join(out, 'iz_stdin.zip'), '-'], check=True, input=data)
    piped([zip_tool, '-q', '-', '-'], root, os.path.join(out, 'iz_stdin_pipe.zip'), stdin=data)   # 24-byte descriptor
    subprocess.run([zip_tool, '-q', '-r', '-fz', os.path.join(out, 'iz_fz.zip'), '.'], cwd=root, check=True)
    python_zip64(os.path.join(out, 'py_zip64.zip'), files, False)
    python_zip64(os.path.join(out, 'py_zip64_pipe.zip'), files, True)
    subprocess.run(['bsdtar', '--format', 'zip', '--options', 'zip:zip64', '-cf', os.path.join(out, 'bsd_zip64.zip'),
                    '.'], cwd=root, check=True)
    piped(['bsdtar', '--format', 'zip', '-cf', '-', '.'], root, os.path.join(out, 'bsd_padded.zip'))   # padded
    central_zip64(plain, os.path.join(out, 'central_zip64.zip'))
    zip64_end_record(plain, os.path.join(out, 'zip64_end.zip'))
    unsigned_descriptors(os.path.join(out, 'py_zip64_pipe.zip'), os.path.join(out, 'zip64_descriptor20.zip'))
    fflate_stream(os.path.join(out, 'ff_stream.zip'), root)
    # A script put in front of an archive: its offsets count it after zip -A, else they do not (unzip
    # warns of the extra bytes at the beginning and reads on).
    with open(plain, 'rb') as f:
        data = f.read()
    adjusted = os.path.join(out, 'iz_adjusted.zip')
    with open(adjusted, 'wb') as f:
        f.write(PREFIX + data)
    subprocess.run([zip_tool, '-q', '-A', adjusted], check=True)
    with open(os.path.join(out, 'plain_prefix.zip'), 'wb') as f:
        f.write(PREFIX + data)
    with open(os.path.join(out, 'iz_fz.zip'), 'rb') as f:
        fz = f.read()
    with open(os.path.join(out, 'prefix_fz.zip'), 'wb') as f:
        f.write(PREFIX + fz)


# A user's project folder, as it stands on a Unix machine: names with blanks and mixed case, and names
# that the self-extractor makes otherwise than unzip does: Makefile beside makefile and README beside
# README. (they meet on Windows), a C source aux.c, nul.tar.gz and a Perl manual page File::Spec.3perl.gz
# (passed over), a symbolic link (a file holding its target), a name in UTF-8 (made byte for byte).
USER_FILES = ['Read Me.txt', 'Sub Folder/Guide.TXT', 'include/curses.h']
USER_ODD_FILES = ['Makefile', 'makefile', 'README', 'README.', 'src/aux.c', 'nul.tar.gz',
                  'man/File::Spec.3perl.gz', 'r\u00e9sum\u00e9.txt', 'perl/Sys/Hostname.pm', 'perl/sys/wait.ph',
                  'maven/apache/18/apache-18.pom', 'maven/apache./debian/apache-debian.pom',
                  'certs/F\u0151tan\u00fas\u00edtv\u00e1ny.crt']
USER_LINK = ('include/ncurses.h', 'curses.h')


def write_python(target, root):
    """Python's zipfile over a folder, as a script would write it: folders and files, links followed."""
    with zipfile.ZipFile(target, 'w', zipfile.ZIP_DEFLATED) as z:
        for folder, dirs, names in os.walk(root):
            dirs.sort()
            for name in sorted(dirs) + sorted(names):
                path = os.path.join(folder, name)
                z.write(path, os.path.relpath(path, os.path.dirname(root)))


def user_folders(out, zip_tool):
    """The project folder zipped by each producer as it zips by default (user_PRODUCER.zip), and the same
    folder without the odd names (clean_PRODUCER.zip); 2,000 files named aux.N (many_aux.zip). The
    folders go once zipped."""
    utf8 = dict(os.environ, LC_ALL='C.UTF-8')   # as users run bsdtar: it flags UTF-8 names then
    for kind, files in (('user', USER_FILES + USER_ODD_FILES), ('clean', USER_FILES)):
        base = os.path.join(out, kind)
        shutil.rmtree(base, ignore_errors=True)
        root = os.path.join(base, 'Project')
        write_tree(root, {name: b'%s\n' % name.encode() for name in files}, [])
        if kind == 'user':
            os.symlink(USER_LINK[1], os.path.join(root, USER_LINK[0]))
        producers = {
            'iz': [zip_tool, '-q', '-r'],
            'iz_y': [zip_tool, '-q', '-r', '-y'],
            'bsd': ['bsdtar', '--format', 'zip', '-cf'],
            '7z': ['7zz', 'a', '-tzip', '-snl', '-bso0', '-bsp0'],
        }
        for producer, cmd in producers.items():
            target = os.path.join(out, '%s_%s.zip' % (kind, producer))
            if os.path.exists(target):
                os.remove(target)
            subprocess.run(cmd + [target, 'Project'], cwd=base, env=utf8, check=True)
        write_python(os.path.join(out, '%s_py.zip' % kind), root)
        shutil.rmtree(base)
    many = os.path.join(out, 'many_aux')
    shutil.rmtree(many, ignore_errors=True)
    write_tree(many, {'aux.%d' % i: b'' for i in range(2000)}, [])
    target = os.path.join(out, 'many_aux.zip')
    if os.path.exists(target):
        os.remove(target)
    subprocess.run([zip_tool, '-q', '-r', target, '.'], cwd=many, check=True)
    shutil.rmtree(many)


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
    producers(out, root, files, zip_tool, 'docs/guide.txt', os.path.join(out, 'py_seekable.zip'))
    user_folders(out, zip_tool)
    with zipfile.ZipFile(os.path.join(out, 'many.zip'), 'w') as z:
        for i in range(65536):
            z.writestr(zipfile.ZipInfo('%05d' % i, STAMP), b'')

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
