#!/usr/bin/env python3
"""Checks a freshly linked stub and reports its size; any slip fails the build.

- every imported DLL and function is on the allow-list;
- no object file carries a global constructor (they would never run without a C runtime);
- the configuration marker occurs exactly once, and no whole ZIP record signature occurs at all,
  so that the builder and the record walk can never be misled by the stub's own bytes;
- the image has no overlay after its last section (the builder could not extend it);
- the layout that Windows 95 loads: file alignment 0x200, section alignment 0x1000, and the import
  directory and import address table inside a writable section (the loader writes the table).
"""
import argparse
import os
import re
import struct
import subprocess
import sys

MARKER = b'QVX\x01sfx\x02'
SIGNATURES = {b'PK\x03\x04': 'local header', b'PK\x01\x02': 'central header', b'PK\x05\x06': 'end record',
              b'PK\x07\x08': 'spanning marker', b'PK00': 'temporary spanning marker'}


def imports(objdump, stub):
    text = subprocess.run([objdump, '-p', stub], check=True, capture_output=True, text=True).stdout
    found, dll = set(), None
    for line in text.splitlines():
        m = re.match(r'\s*DLL Name: (\S+)', line)
        if m:
            dll = m.group(1)
            continue
        if dll and re.match(r'\s*$', line):
            continue
        m = re.match(r'\s+[0-9a-fA-F]+\s+([A-Za-z_]\w*)\s*$', line)
        if dll and m:
            found.add((dll.upper(), m.group(1)))
        elif dll and not line.startswith('\t'):
            dll = None
    return found


def image_end(data):
    e_lfanew = struct.unpack_from('<I', data, 60)[0]
    sections = struct.unpack_from('<H', data, e_lfanew + 6)[0]
    optional = struct.unpack_from('<H', data, e_lfanew + 20)[0]
    table = e_lfanew + 24 + optional
    end = 0
    for i in range(sections):
        raw_size, raw_pointer = struct.unpack_from('<II', data, table + 40 * i + 16)
        end = max(end, raw_pointer + raw_size)
    return end


IMAGE_SCN_MEM_WRITE = 0x80000000


def layout_problems(data):
    e_lfanew = struct.unpack_from('<I', data, 60)[0]
    sections = struct.unpack_from('<H', data, e_lfanew + 6)[0]
    optional_size = struct.unpack_from('<H', data, e_lfanew + 20)[0]
    optional = e_lfanew + 24
    magic = struct.unpack_from('<H', data, optional)[0]
    section_alignment, file_alignment = struct.unpack_from('<II', data, optional + 32)
    directories = optional + (96 if magic == 0x10B else 112)
    problems = []
    if file_alignment != 0x200 or section_alignment != 0x1000:
        problems.append(f'file alignment {file_alignment:#x} and section alignment {section_alignment:#x}, '
                        'not 0x200 and 0x1000')
    table = optional + optional_size
    spans = []
    for i in range(sections):
        virtual_size, rva = struct.unpack_from('<II', data, table + 40 * i + 8)
        flags = struct.unpack_from('<I', data, table + 40 * i + 36)[0]
        spans.append((rva, rva + virtual_size, flags))
    for index, name in ((1, 'import directory'), (12, 'import address table')):
        rva, size = struct.unpack_from('<II', data, directories + 8 * index)
        homes = [flags for start, end, flags in spans if start <= rva and rva + size <= end]
        if not size or not homes or not homes[0] & IMAGE_SCN_MEM_WRITE:
            problems.append(f'the {name} is not inside a writable section')
    return problems


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--stub', required=True)
    p.add_argument('--objdump', required=True)
    p.add_argument('--nm', required=True)
    p.add_argument('--allow', required=True)
    p.add_argument('--objects', nargs='*', default=[])
    a = p.parse_args()

    problems = []
    allowed = set()
    for line in open(a.allow):
        line = line.strip()
        if line and not line.startswith('#'):
            dll, name = line.split()
            allowed.add((dll.upper(), name))
    for dll, name in sorted(imports(a.objdump, a.stub) - allowed):
        problems.append(f'import not on the allow-list: {dll} {name}')

    for obj in a.objects:
        symbols = subprocess.run([a.nm, obj], check=True, capture_output=True, text=True).stdout
        if '_GLOBAL__sub_I' in symbols or re.search(r'\s\.ctors', symbols):
            problems.append(f'global constructor in {os.path.basename(obj)}')

    data = open(a.stub, 'rb').read()
    if data.count(MARKER) != 1:
        problems.append(f'the configuration marker occurs {data.count(MARKER)} times, not once')
    for signature, name in SIGNATURES.items():
        if signature in data:
            problems.append(f'the stub holds a whole {name} signature at offset {data.index(signature)}')
    problems += layout_problems(data)
    if image_end(data) != len(data):
        problems.append(f'the stub has {len(data) - image_end(data)} bytes after its last section')

    print(f'{os.path.basename(a.stub)}: {len(data)} bytes')
    if problems:
        for problem in problems:
            print(f'check_stub: {problem}', file=sys.stderr)
        try:
            os.remove(a.stub)       # so that the next build links it again instead of passing it
        except OSError:
            pass
        sys.exit(1)


if __name__ == '__main__':
    main()
