#!/usr/bin/env python3
"""Produce the UCS-2 character classes and case pairs under data/nls/unicode
from Python's Unicode database. Run once by hand; the results are committed
and the build never runs this script.

    python3 data/nls/scripts/make_unicode.py data/nls/unicode

ucs2_classes.txt: "FIRST..LAST class-names" for every run of code points
with the same class; code points not listed have no class.
ucs2_case.txt: "CODE UPPER LOWER" for every code point with a one-character
upper- or lower-case form ("-" when it has none).
"""
import os
import sys
import unicodedata

NO_BREAK = {0x00A0, 0x2007, 0x202F, 0xFEFF}
FULLWIDTH_DIGITS = range(0xFF10, 0xFF1A)
FULLWIDTH_HEX = set(range(0xFF21, 0xFF27)) | set(range(0xFF41, 0xFF47))


def classes(cp):
    c = chr(cp)
    gc = unicodedata.category(c)
    names = []
    if gc in ('Lu', 'Lt'):
        names += ['upper', 'letter']
    elif gc == 'Ll':
        names += ['lower', 'letter']
    elif gc[0] in 'LM':
        names += ['letter']
    elif 0x30 <= cp <= 0x39 or cp in FULLWIDTH_DIGITS:
        names += ['digit']
    elif gc[0] in 'NPS':
        names += ['punct']
    elif gc == 'Zs':
        names += ['other']
    elif gc in ('Zl', 'Zp', 'Cc', 'Cf'):
        names += ['control']
    if 0x09 <= cp <= 0x0D or (gc in ('Zs', 'Zl', 'Zp') and cp not in NO_BREAK):
        names += ['space']
    if (0x30 <= cp <= 0x39 or 0x41 <= cp <= 0x46 or 0x61 <= cp <= 0x66
            or cp in FULLWIDTH_DIGITS or cp in FULLWIDTH_HEX):
        names += ['hex']
    if names and unicodedata.east_asian_width(c) in ('W', 'F'):
        names += ['wide']
    return ' '.join(names)


def single(s):
    return ord(s) if len(s) == 1 else None


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    version = unicodedata.unidata_version
    with open(os.path.join(outdir, 'ucs2_classes.txt'), 'w') as f:
        f.write(f'# Character classes of UCS-2 code points (Unicode {version})\n')
        start, cur = 0, classes(0)
        for cp in range(1, 0x10001):
            cls = classes(cp) if cp < 0x10000 and not 0xD800 <= cp < 0xE000 else ''
            if cls != cur or cp == 0x10000:
                if cur:
                    f.write(f'{start:04X}..{cp - 1:04X} {cur}\n')
                start, cur = cp, cls
    with open(os.path.join(outdir, 'ucs2_case.txt'), 'w') as f:
        f.write(f'# Simple case forms of UCS-2 code points (Unicode {version}): code upper lower\n')
        for cp in range(0x10000):
            if 0xD800 <= cp < 0xE000:
                continue
            up, lo = single(chr(cp).upper()), single(chr(cp).lower())
            up = up if up is not None and up != cp and up < 0x10000 else None
            lo = lo if lo is not None and lo != cp and lo < 0x10000 else None
            if up is None and lo is None:
                continue
            f.write(f'{cp:04X} {"-" if up is None else format(up, "04X")} '
                    f'{"-" if lo is None else format(lo, "04X")}\n')


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'unicode'))
