#!/usr/bin/env python3
"""Writes the builder's case folding of member names: one table of 256 bytes for each single-byte ANSI
code page of Windows.

    gen_case_fold.py OUT.h

Windows compares file names without regard to case, and not for A to Z alone: under code page 1252 a
file "\xe4rger" and a folder "\xc4rger" are one name. The self-extractor hands names over as bytes in
the ANSI code page of the machine it runs on, which the builder cannot know; so it compares them under
each of these code pages in turn. A table maps every byte to the smallest byte that the code page reads
as the same letter in another case (the same simple uppercase); bytes the code page leaves undefined
stay as they are. Letters of double-byte code pages other than A to Z are not folded.
"""
import sys

CODE_PAGES = (1252, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258, 874)   # the most used first


def fold_table(code_page):
    table = list(range(256))
    by_upper = {}
    for b in range(256):
        try:
            char = bytes([b]).decode('cp%d' % code_page)
        except UnicodeDecodeError:
            continue
        upper = char.upper()
        by_upper.setdefault(upper if len(upper) == 1 else char, []).append(b)
    for group in by_upper.values():
        for b in group:
            table[b] = min(group)
    return table


def main():
    tables = []
    for code_page in CODE_PAGES:
        table = fold_table(code_page)
        assert all(table[c] == table[c + 32] == c for c in range(ord('A'), ord('Z') + 1))
        rows = ',\n'.join('        ' + ', '.join('0x%02X' % v for v in table[i:i + 16]) for i in range(0, 256, 16))
        tables.append('    {   // code page %d\n%s }' % (code_page, rows))
    with open(sys.argv[1], 'w') as f:
        f.write('// Made by gen_case_fold.py: for each single-byte ANSI code page of Windows, every byte folded\n'
                '// to the smallest byte that the code page reads as the same letter in another case.\n'
                '#pragma once\n#include <stdint.h>\n\n'
                'static const uint16_t NameCodePages[%d] = { %s };\n'
                'static const uint8_t NameCaseFolds[%d][256] = {\n%s\n};\n'
                % (len(CODE_PAGES), ', '.join(map(str, CODE_PAGES)), len(CODE_PAGES), ',\n'.join(tables)))


if __name__ == '__main__':
    main()
