#!/usr/bin/env python3
"""Writes the stub's linker script: the linker's default script for the target, with the data section's
contents moved to the end of the import section (.idata).

Both hold data that is written at run time (the loader fills the import address table; the program its
globals), so they can share one writable section. A section of its own costs the stub a whole unit of
the file alignment (0x200) for its last, partial unit; the 92 bytes of .data cost 512. The import tables
stay first in the section, where the linker points the import directory (it takes the section's start
when there is no .idata$2 symbol, as with mingw's import libraries).

Usage: stub_ldscript.py LD OUT
"""
import re
import subprocess
import sys


def output_section(script, name):
    m = re.search(r'^  ' + re.escape(name) + r' BLOCK\(__section_alignment__\) :\n  \{\n(.*?)^  \}\n', script,
                  re.S | re.M)
    if not m:
        sys.exit(f'stub_ldscript: no {name} output section in the default linker script')
    return m


def main():
    ld, out = sys.argv[1:3]
    text = subprocess.run([ld, '--verbose'], check=True, capture_output=True, text=True).stdout
    m = re.search(r'^={10,}\n(.*?)^={10,}', text, re.S | re.M)
    if not m:
        sys.exit('stub_ldscript: the linker printed no default script')
    script = m.group(1)
    data = output_section(script, '.data')
    script = script[:data.start()] + script[data.end():]
    idata = output_section(script, '.idata')
    merged = (idata.group(0)[:-len('  }\n')] + '    /* The data section, after the import tables */\n' +
              data.group(1) + '  }\n')
    script = script[:idata.start()] + merged + script[idata.end():]
    with open(out, 'w') as f:
        f.write('/* Made by tools/stub_ldscript.py from the default script of ' + ld + ' */\n' + script)


if __name__ == '__main__':
    main()
