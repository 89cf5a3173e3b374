#!/usr/bin/env python3
"""Builds the stored form of the program's texts and dialog templates.

Reads data/messages.txt, data/main-dialog.txt and data/password-dialog.txt and writes
  <out>/sfx_tables.h      the lengths and limits, as constants
  <out>/sfx_tables.cpp    the offset table and the two raw DEFLATE streams
  <out>/sfx_tables_expected.cpp  the unpacked bytes, for the tests only
The message table unpacks to the 52 texts, each with its NUL, followed at once by the main dialog
template; the password dialog template is a stream of its own.
"""
import argparse
import re
import struct
import sys
import zlib

TEXT_COUNT = 52
TABLE_ENTRIES = 53           # texts 0..51 and the main dialog template
UNPACKED_LIMIT = 5617        # the unpacking block is 5,619 bytes, the last two are guard bytes
TEMPLATE_COPY = 1024         # start-up copies this much from the template's offset
PASSWORD_LIMIT = 600         # the password dialog's unpacking block

CONSTANTS = {
    # window styles
    'WS_POPUP': 0x80000000, 'WS_CHILD': 0x40000000, 'WS_VISIBLE': 0x10000000,
    'WS_CAPTION': 0x00C00000, 'WS_BORDER': 0x00800000, 'WS_SYSMENU': 0x00080000,
    'WS_GROUP': 0x00020000, 'WS_TABSTOP': 0x00010000,
    # dialog styles
    'DS_MODALFRAME': 0x80, 'DS_SETFONT': 0x40, 'DS_3DLOOK': 0x4,
    # controls
    'SS_LEFT': 0x0, 'SS_CENTER': 0x1, 'SS_NOPREFIX': 0x80,
    'ES_LEFT': 0x0, 'ES_PASSWORD': 0x20, 'ES_AUTOHSCROLL': 0x80,
    'BS_PUSHBUTTON': 0x0, 'BS_DEFPUSHBUTTON': 0x1, 'BS_AUTOCHECKBOX': 0x3,
}
CLASS_ORDINALS = {'BUTTON': 0x80, 'EDIT': 0x81, 'STATIC': 0x82}


def fail(message):
    sys.exit('gen_tables: ' + message)


def unescape(text, where):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == '\\':
            if i + 1 >= len(text):
                fail(f'{where}: lone backslash')
            n = text[i + 1]
            if n not in 'n"\\':
                fail(f'{where}: unknown escape \\{n}')
            out.append('\n' if n == 'n' else n)
            i += 2
        else:
            out.append(c)
            i += 1
    return ''.join(out)


QUOTED = r'"((?:[^"\\]|\\.)*)"'


def read_messages(path):
    texts, names = {}, {}
    last = None
    for number, line in enumerate(open(path, encoding='ascii'), 1):
        where = f'{path}:{number}'
        line = line.rstrip('\n')
        if not line.strip() or line.lstrip().startswith('#'):
            continue
        m = re.fullmatch(r'\s+' + QUOTED + r'\s*', line)
        if m:
            if last is None:
                fail(f'{where}: continuation without a text')
            texts[last] += unescape(m.group(1), where)
            continue
        m = re.fullmatch(r'(\d+)\s+(\S+)\s+' + QUOTED + r'\s*', line)
        if not m:
            fail(f'{where}: expected <index> <name> "text"')
        index = int(m.group(1))
        if index in texts:
            fail(f'{where}: index {index} given twice')
        texts[index] = unescape(m.group(3), where)
        names[index] = m.group(2)
        last = index
    if sorted(texts) != list(range(TEXT_COUNT)):
        fail(f'{path}: expected indices 0 to {TEXT_COUNT - 1}')
    return [texts[i] for i in range(TEXT_COUNT)], names


def style_value(expression, where):
    value = 0
    for word in expression.split('|'):
        word = word.strip()
        if word in CONSTANTS:
            value |= CONSTANTS[word]
        elif re.fullmatch(r'0x[0-9A-Fa-f]+|\d+', word):
            value |= int(word, 0)
        else:
            fail(f'{where}: unknown style {word}')
    return value


def utf16z(text):
    return text.encode('utf-16-le') + b'\0\0'


def read_dialog(path):
    """A classic in-memory dialog template (DLGTEMPLATE and DLGITEMTEMPLATE records)."""
    box = style = caption = font = None
    controls = []
    for number, line in enumerate(open(path, encoding='ascii'), 1):
        where = f'{path}:{number}'
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        word, _, rest = line.partition(' ')
        rest = rest.strip()
        if word == 'dialog':
            box = [int(v) for v in rest.split()]
        elif word == 'style':
            style = style_value(rest, where)
        elif word == 'caption':
            caption = unescape(re.fullmatch(QUOTED, rest).group(1), where)
        elif word == 'font':
            m = re.fullmatch(r'(\d+)\s+' + QUOTED, rest)
            font = (int(m.group(1)), unescape(m.group(2), where))
        elif word == 'control':
            m = re.fullmatch(r'(\d+)\s+("[^"]*"|\w+)\s+(-?\d+)\s+(-?\d+)\s+(\d+)\s+(\d+)\s+' + QUOTED + r'\s+(.+)', rest)
            if not m:
                fail(f'{where}: expected control <id> <class> x y w h "text" styles')
            cls = m.group(2)
            controls.append(dict(id=int(m.group(1)), cls=cls.strip('"') if cls.startswith('"') else cls,
                                 ordinal=CLASS_ORDINALS.get(cls), box=[int(m.group(i)) for i in range(3, 7)],
                                 text=unescape(m.group(7), where),
                                 style=CONSTANTS['WS_CHILD'] | CONSTANTS['WS_VISIBLE'] | style_value(m.group(8), where)))
        else:
            fail(f'{where}: unknown line')
    if box is None or style is None or caption is None:
        fail(f'{path}: dialog, style and caption are needed')
    if font and not style & CONSTANTS['DS_SETFONT']:
        fail(f'{path}: a font needs DS_SETFONT')

    out = bytearray(struct.pack('<IIH4h', style, 0, len(controls), *box))
    out += b'\0\0' + b'\0\0' + utf16z(caption)          # no menu, the standard class, the caption
    if style & CONSTANTS['DS_SETFONT']:
        out += struct.pack('<H', font[0]) + utf16z(font[1])
    for c in controls:
        while len(out) % 4:
            out += b'\0'
        out += struct.pack('<II4hH', c['style'], 0, *c['box'], c['id'])
        if c['ordinal'] is not None:
            out += struct.pack('<HH', 0xFFFF, c['ordinal'])
        else:
            out += utf16z(c['cls'])
        out += utf16z(c['text'])
        out += b'\0\0'                                    # no creation data
    return bytes(out)


def deflate(data):
    """The smallest raw DEFLATE stream zlib makes of the data."""
    best = None
    for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_FIXED):
        c = zlib.compressobj(9, zlib.DEFLATED, -15, 9, strategy)
        stream = c.compress(data) + c.flush()
        if best is None or len(stream) < len(best):
            best = stream
    if zlib.decompress(best, -15) != data:
        fail('the stream does not unpack to its input')
    return best


def c_bytes(data):
    rows = []
    for i in range(0, len(data), 16):
        rows.append('    ' + ', '.join(f'0x{b:02x}' for b in data[i:i + 16]) + ',')
    return '\n'.join(rows)


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--data', required=True)
    p.add_argument('--out', required=True)
    a = p.parse_args()

    texts, names = read_messages(f'{a.data}/messages.txt')
    main_template = read_dialog(f'{a.data}/main-dialog.txt')
    password_template = read_dialog(f'{a.data}/password-dialog.txt')

    offsets, unpacked = [], bytearray()
    for t in texts:
        offsets.append(len(unpacked))
        unpacked += t.encode('ascii') + b'\0'
    texts_length = len(unpacked)
    offsets.append(texts_length)
    unpacked += main_template
    if len(unpacked) > UNPACKED_LIMIT:
        fail(f'the message table unpacks to {len(unpacked)} bytes, more than {UNPACKED_LIMIT}')
    if texts_length + TEMPLATE_COPY > UNPACKED_LIMIT + 2:
        fail(f'the template starts at {texts_length}; the {TEMPLATE_COPY}-byte copy would leave the block')
    if len(password_template) > PASSWORD_LIMIT:
        fail(f'the password dialog template is {len(password_template)} bytes, more than {PASSWORD_LIMIT}')

    stream = deflate(bytes(unpacked))
    password_stream = deflate(password_template)

    with open(f'{a.out}/sfx_tables.h', 'w') as h:
        h.write(f'''// Generated by tools/gen_tables.py from data/: do not edit.
#pragma once
#include <stdint.h>

enum {{
    MessageTableEntries = {TABLE_ENTRIES},
    MessageStreamLength = {len(stream)},
    MessageUnpackedLength = {len(unpacked)},
    MessageTextsLength = {texts_length},
    MainTemplateLength = {len(main_template)},
    MessageBlockSize = {UNPACKED_LIMIT + 2},
    MainTemplateCopySize = {TEMPLATE_COPY},
    PasswordStreamLength = {len(password_stream)},
    PasswordTemplateLength = {len(password_template)},
    PasswordBlockSize = {PASSWORD_LIMIT},
}};

extern const int32_t MessageOffsets[MessageTableEntries];
extern const uint8_t MessageStream[MessageStreamLength];
extern const uint8_t PasswordTemplateStream[PasswordStreamLength];
''')
    with open(f'{a.out}/sfx_tables.cpp', 'w') as c:
        c.write('// Generated by tools/gen_tables.py from data/: do not edit.\n#include "sfx_tables.h"\n\n')
        c.write('const int32_t MessageOffsets[MessageTableEntries] = {\n')
        c.write('\n'.join(f'    {o}, // {i} {names.get(i, "main dialog template")}' for i, o in enumerate(offsets)))
        c.write('\n};\n\nconst uint8_t MessageStream[MessageStreamLength] = {\n' + c_bytes(stream) + '\n};\n\n')
        c.write('const uint8_t PasswordTemplateStream[PasswordStreamLength] = {\n' + c_bytes(password_stream) + '\n};\n')
    with open(f'{a.out}/sfx_tables_expected.cpp', 'w') as e:
        e.write('// Generated by tools/gen_tables.py from data/: the unpacked tables, for the tests.\n')
        e.write('#include <stdint.h>\n\n')
        e.write(f'extern const uint8_t ExpectedMessageTable[{len(unpacked)}] = {{\n' + c_bytes(unpacked) + '\n};\n\n')
        e.write(f'extern const uint8_t ExpectedPasswordTemplate[{len(password_template)}] = {{\n'
                + c_bytes(password_template) + '\n};\n')
    print(f'message table: {len(unpacked)} bytes ({texts_length} of texts, template {len(main_template)}), '
          f'stream {len(stream)}; password template {len(password_template)}, stream {len(password_stream)}')


if __name__ == '__main__':
    main()
