#!/usr/bin/env python3
"""Writes the builder's case folding of member names, for every ANSI code page of Windows.

    gen_case_fold.py OUT.h

Windows compares file names without regard to case, and not for A to Z alone: under code page 1252 a
file "\xe4rger" and a folder "\xc4rger" are one name, and under code page 932 so are the fullwidth
"\x82\x60" and "\x82\x81". It decodes a name with the ANSI code page and compares the characters by
their simple uppercase. The self-extractor hands names over as bytes in the ANSI code page of the
machine it runs on, which the builder cannot know; so it compares them under each of these code pages
in turn, each table mapping a character to the smallest code that the code page reads as the same
character in any case (the same simple uppercase). Codes the code page leaves undefined stay as they
are.

- Single-byte code pages: a table of 256 bytes each.
- Double-byte code pages: their lead bytes (as the platform steps through a name: a lead byte and
  whatever byte follows it are one character), and the codes that fold elsewhere, a one-byte code as
  the byte, a two-byte code as lead byte * 256 + trail byte, in order of code, with the first of each
  lead byte's codes. Their single bytes fold as A to Z do.
- For each double-byte code page, which pairs of a lead byte and the byte after it are a character,
  and the character that the platform makes of a pair that is none: its default character, '\x81\x45'
  (a middle dot) under code page 932 and '?' under the others. Python's codecs know the characters but
  for the user-defined areas, which Windows maps into the private use area (U+E000 on): those are
  added here, and a test under wine compares the whole table with the platform's own conversion.
- The characters of code page 1252 from 0x80 on, to show what it makes of a name written in UTF-8.
"""
import sys

CODE_PAGES = (1252, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258, 874)   # the most used first
# The double-byte code pages, their codecs in Python and their lead bytes, as Windows gives them.
DOUBLE_BYTE = ((932, 'cp932', ((0x81, 0x9F), (0xE0, 0xFC))), (936, 'gbk', ((0x81, 0xFE),)),
               (949, 'cp949', ((0x81, 0xFE),)), (950, 'cp950', ((0x81, 0xFE),)))
# The pairs that Windows maps into the private use area where Python's codecs have no character: ranges of
# codes (lead byte * 256 + trail byte), each with the trail bytes that the code page takes. Code page 932's
# user-defined area is in Python's codec already; under 936 every pair of GBK's code space is a character.
PRIVATE_USE = {
    932: (),
    936: (((0x8140, 0xFEFE), ((0x40, 0x7E), (0x80, 0xFE))),),
    949: (((0xC9A1, 0xC9FE), ((0xA1, 0xFE),)), ((0xFEA1, 0xFEFE), ((0xA1, 0xFE),))),
    950: tuple((span, ((0x40, 0x7E), (0xA1, 0xFE))) for span in ((0x8140, 0xA0FE), (0xC6A1, 0xC8FE), (0xFA40, 0xFEFE))),
}
# The character that the platform makes of a pair that is no character: its default character.
DEFAULT_CHARACTER = {932: '\u30fb', 936: '?', 949: '?', 950: '?'}


def folds(codes):
    """Every code to the smallest code of the characters with the same simple uppercase. `codes` maps
    codes to their characters. (Where Python's full uppercase is longer than one character, the simple
    one of the characters in these code pages is the character itself.)"""
    by_upper = {}
    for code, char in codes.items():
        upper = char.upper()
        by_upper.setdefault(upper if len(upper) == 1 else char, []).append(code)
    table = {}
    for group in by_upper.values():
        for code in group:
            table[code] = min(group)
    return table


def decode(data, codec):
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        return None
    return text if len(text) == 1 else None


def fold_table(code_page):
    codes = {b: decode(bytes([b]), 'cp%d' % code_page) for b in range(256)}
    table = folds({b: c for b, c in codes.items() if c is not None})
    return [table.get(b, b) for b in range(256)]


def double_byte(codec, leads):
    """The lead bytes, and the codes that fold elsewhere: (code, folded) in order of code."""
    lead = [False] * 256
    for low, high in leads:
        for b in range(low, high + 1):
            lead[b] = True
    codes = {}
    for b in range(1, 256):
        if lead[b]:
            for trail in range(1, 256):
                char = decode(bytes([b, trail]), codec)
                if char is not None:
                    codes[b << 8 | trail] = char
        else:
            char = decode(bytes([b]), codec)
            if char is not None:
                codes[b] = char
    table = folds(codes)
    moved = sorted((code, to) for code, to in table.items() if code != to)
    singles = {code: to for code, to in moved if code < 0x100}
    assert singles == {c: c - 32 for c in range(ord('a'), ord('z') + 1)}, singles
    return lead, [(code, to) for code, to in moved if code >= 0x100]


def characters(code_page, codec, lead):
    """For each lead byte, a bit for each byte after it: the pair is a character. 256 rows of 8 words."""
    table = [[0] * 8 for _ in range(256)]
    for b in range(256):
        if not lead[b]:
            continue
        for trail in range(256):
            code = b << 8 | trail
            private = any(low <= code <= high and any(t0 <= trail <= t1 for t0, t1 in trails)
                          for (low, high), trails in PRIVATE_USE[code_page])
            if private or (trail and decode(bytes([b, trail]), codec) is not None):
                table[b][trail >> 5] |= 1 << (trail & 31)
    return table


def rows(values, per_row, width):
    return ',\n'.join('        ' + ', '.join(width % v for v in values[i:i + per_row])
                      for i in range(0, len(values), per_row))


def main():
    tables = []
    for code_page in CODE_PAGES:
        table = fold_table(code_page)
        assert all(table[c] == table[c + 32] == c for c in range(ord('A'), ord('Z') + 1))
        tables.append('    {   // code page %d\n%s }' % (code_page, rows(table, 16, '0x%02X')))

    leads, firsts, pairs, valid, defaults = [], [], [], [], []
    for code_page, codec, lead_ranges in DOUBLE_BYTE:
        lead, moved = double_byte(codec, lead_ranges)
        table = characters(code_page, codec, lead)
        valid.append('    {   // code page %d\n%s }' % (code_page, ',\n'.join(
            '        { %s }' % ', '.join('0x%08X' % w for w in row) for row in table)))
        default = DEFAULT_CHARACTER[code_page].encode(codec)
        defaults.append('0x%X' % int.from_bytes(default, 'big'))
        leads.append('    {   // code page %d\n%s }' % (code_page, rows([int(b) for b in lead], 32, '%d')))
        first = []
        for b in range(257):
            first.append(len(pairs) + sum(1 for code, _ in moved if code >> 8 < b))
        firsts.append('    {   // code page %d\n%s }' % (code_page, rows(first, 16, '%d')))
        pairs.extend(moved)

    cp1252 = [ord(decode(bytes([b]), 'cp1252') or chr(b)) for b in range(0x80, 0x100)]

    with open(sys.argv[1], 'w') as f:
        f.write('// Made by gen_case_fold.py: for each ANSI code page of Windows, every character folded to the\n'
                '// smallest code that the code page reads as the same character in any case.\n'
                '#pragma once\n#include <stdint.h>\n\n')
        f.write('// Single-byte code pages: every byte folded.\n'
                'static const uint16_t NameCodePages[%d] = { %s };\n'
                'static const uint8_t NameCaseFolds[%d][256] = {\n%s\n};\n\n'
                % (len(CODE_PAGES), ', '.join(map(str, CODE_PAGES)), len(CODE_PAGES), ',\n'.join(tables)))
        f.write('// Double-byte code pages: which bytes lead a character of two bytes, and the two-byte codes\n'
                '// (lead * 256 + trail) that fold to another code (one byte when below 0x100), in order of code;\n'
                '// those of lead byte L are DoubleByteFolds[DoubleByteFirst[page][L]] up to the first of L + 1.\n'
                '// Single bytes fold as A to Z do.\n'
                'struct DoubleByteFold {\n    uint16_t code, folded;\n};\n'
                'static const uint16_t DoubleByteCodePages[%d] = { %s };\n'
                'static const uint8_t DoubleByteLeads[%d][256] = {\n%s\n};\n'
                'static const uint16_t DoubleByteFirst[%d][257] = {\n%s\n};\n'
                'static const DoubleByteFold DoubleByteFolds[%d] = {\n%s\n};\n\n'
                % (len(DOUBLE_BYTE), ', '.join(str(d[0]) for d in DOUBLE_BYTE), len(DOUBLE_BYTE), ',\n'.join(leads),
                   len(DOUBLE_BYTE), ',\n'.join(firsts), len(pairs),
                   rows(['{ 0x%04X, 0x%04X }' % p for p in pairs], 6, '%s')))
        f.write('// Double-byte code pages: for each lead byte, the bytes after it that make a character with it\n'
                '// (bit t %% 32 of word t / 32), and the default character that the platform makes of a pair\n'
                '// that is none (a one-byte code below 0x100).\n'
                'static const uint32_t DoubleByteCharacters[%d][256][8] = {\n%s\n};\n'
                'static const uint16_t DoubleByteDefaults[%d] = { %s };\n\n'
                % (len(DOUBLE_BYTE), ',\n'.join(valid), len(DOUBLE_BYTE), ', '.join(defaults)))
        f.write('// Code page 1252 from 0x80 on: the character of each byte (itself where it defines none).\n'
                'static const uint16_t Cp1252High[128] = {\n%s\n};\n' % rows(cp1252, 16, '0x%04X'))


if __name__ == '__main__':
    main()
