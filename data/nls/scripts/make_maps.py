#!/usr/bin/env python3
"""Produce the character-set mapping sources under data/nls/maps from the
system's iconv (glibc). Run once by hand; the results are committed and the
build never runs this script.

    python3 data/nls/scripts/make_maps.py data/nls/maps

Each map line is "BYTES UCS2 [DIRECTION]": the character's bytes and its
UCS-2 code point in hexadecimal; DIRECTION "m2u" marks a byte sequence that
decodes to the code point but is not what the encoder writes for it (only the
bytes-to-UCS-2 table uses it), "u2m" a code point written as those bytes
that does not decode back to it (a best-fit mapping).
"""
import ctypes
import ctypes.util
import os
import sys

libc = ctypes.CDLL(ctypes.util.find_library('c'), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                       ctypes.POINTER(ctypes.c_size_t),
                       ctypes.POINTER(ctypes.c_char_p),
                       ctypes.POINTER(ctypes.c_size_t)]
libc.iconv_close.argtypes = [ctypes.c_void_p]
ICONV_FAIL = ctypes.c_size_t(-1).value


class Converter:
    def __init__(self, to, frm):
        self.cd = libc.iconv_open(to.encode(), frm.encode())
        if self.cd is None or self.cd == ICONV_FAIL:
            raise SystemExit(f'iconv cannot convert {frm} to {to}')

    def __call__(self, data):
        """Converted bytes, or None when iconv refuses or keeps input."""
        libc.iconv(self.cd, None, None, None, None)  # reset shift state
        inbuf = ctypes.create_string_buffer(data, len(data))
        out = ctypes.create_string_buffer(64)
        inp = ctypes.c_char_p(ctypes.addressof(inbuf))
        outp = ctypes.c_char_p(ctypes.addressof(out))
        inleft = ctypes.c_size_t(len(data))
        outleft = ctypes.c_size_t(64)
        r = libc.iconv(self.cd, ctypes.byref(inp), ctypes.byref(inleft),
                       ctypes.byref(outp), ctypes.byref(outleft))
        if r == ICONV_FAIL or inleft.value != 0:
            return None
        # flush a pending shift state
        r = libc.iconv(self.cd, None, None, ctypes.byref(outp), ctypes.byref(outleft))
        if r == ICONV_FAIL:
            return None
        return out.raw[:64 - outleft.value]


def decoder(charset):
    conv = Converter('UTF-16LE', charset)

    def decode(seq):
        out = conv(seq)
        if out is None or len(out) != 2:
            return None
        cp = out[0] | out[1] << 8
        return None if 0xD800 <= cp < 0xE000 else cp
    return decode


def encoder(charset):
    conv = Converter(charset, 'UTF-16LE')
    return lambda cp: conv(bytes([cp & 0xFF, cp >> 8]))


def euc_jp():
    # The system iconv also reads the C1 controls as single bytes, but for
    # the single shifts 0x8E and 0x8F.
    yield from (bytes([b]) for b in range(0xA0) if b not in (0x8E, 0x8F))
    yield from (bytes([0x8E, t]) for t in range(0xA1, 0xE0))
    yield from (bytes([l, t]) for l in range(0xA1, 0xFF) for t in range(0xA1, 0xFF))
    yield from (bytes([0x8F, l, t]) for l in range(0xA1, 0xFF) for t in range(0xA1, 0xFF))


def euc_tw():
    # ASCII, CNS 11643 plane 1 as two bytes, planes 1 and 2 as four bytes
    yield from (bytes([b]) for b in range(0x80))
    yield from (bytes([l, t]) for l in range(0xA1, 0xFF) for t in range(0xA1, 0xFF))
    for plane in (0xA1, 0xA2):
        yield from (bytes([0x8E, plane, l, t])
                    for l in range(0xA1, 0xFF) for t in range(0xA1, 0xFF))


def single_bytes():
    yield from (bytes([b]) for b in range(0x100))


def double_bytes(leads, trails, singles=range(0x80)):
    """Single bytes, then every lead byte followed by every trail byte."""
    yield from (bytes([b]) for b in singles)
    yield from (bytes([l, t]) for l in leads for t in trails)


def shift_jis():
    # ASCII range and half-width katakana as single bytes; two bytes after
    # the lead bytes 0x81-0x9F and 0xE0-0xFC.
    leads = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
    trails = list(range(0x40, 0x7F)) + list(range(0x80, 0xFD))
    return double_bytes(leads, trails, list(range(0x80)) + list(range(0xA1, 0xE0)))


def euc_kr():
    # The C1 controls are single bytes too.
    return double_bytes(range(0xA1, 0xFF), range(0xA1, 0xFF), range(0xA0))


def gbk():
    # GBK also decodes the single byte 0x80 (the euro sign).
    return double_bytes(range(0x81, 0xFF), list(range(0x40, 0x7F)) + list(range(0x80, 0xFF)),
                        range(0x81))


def big5():
    # The system iconv reads the single byte 0x80 as U+0080.
    return double_bytes(range(0xA1, 0xFA), list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF)), range(0x81))


# The single-byte sets: map file and the system iconv's name.
SINGLE_BYTE_SETS = (
    ('iso8859-1', 'ISO-8859-1'), ('iso8859-2', 'ISO-8859-2'), ('iso8859-3', 'ISO-8859-3'),
    ('iso8859-4', 'ISO-8859-4'), ('iso8859-5', 'ISO-8859-5'), ('iso8859-6', 'ISO-8859-6'),
    ('iso8859-7', 'ISO-8859-7'), ('iso8859-8', 'ISO-8859-8'), ('iso8859-9', 'ISO-8859-9'),
    ('iso8859-10', 'ISO-8859-10'), ('iso8859-13', 'ISO-8859-13'), ('iso8859-14', 'ISO-8859-14'),
    ('iso8859-15', 'ISO-8859-15'), ('iso8859-16', 'ISO-8859-16'),
    ('cp1250', 'CP1250'), ('cp1251', 'CP1251'), ('cp1252', 'CP1252'), ('cp1253', 'CP1253'),
    ('cp1254', 'CP1254'), ('cp1255', 'CP1255'), ('cp1256', 'CP1256'), ('cp1257', 'CP1257'),
    ('cp1258', 'CP1258'), ('koi8-r', 'KOI8-R'),
    ('tis-620', 'TIS-620'), ('isiri-3342', 'ISIRI-3342'),
)

# The multi-byte sets that are plain byte sequences: map file, iconv's name
# and the sequences to try.
MULTI_BYTE_SETS = (
    ('euc-jp', 'EUC-JP', euc_jp), ('euc-tw', 'EUC-TW', euc_tw), ('shift-jis', 'SJIS', shift_jis),
    ('euc-kr', 'EUC-KR', euc_kr), ('gbk', 'GBK', gbk), ('big5', 'BIG5', big5),
)


def ebcdic_dbcs():
    # single bytes (shift bytes excluded) and double bytes inside shift-out/in
    yield from (bytes([b]) for b in range(0x100) if b not in (0x0E, 0x0F))
    yield from (bytes([l, t]) for l in range(0x40, 0xFF) for t in range(0x40, 0xFF))


def write_map(path, charset, sequences, wrap=lambda s: s, unwrap=lambda s: s,
              keep=lambda seq, cp: True):
    decode = decoder(charset)
    encode = encoder(charset)
    lines = []
    decoded, written = set(), set()
    for seq in sequences:
        cp = decode(wrap(seq))
        if cp is None or not keep(seq, cp):
            continue
        back = encode(cp)
        back = unwrap(back) if back is not None else None
        note = '' if back == seq else ' m2u'
        lines.append(f'0x{seq.hex().upper()} 0x{cp:04X}{note}\n')
        decoded.add(cp)
        if not (cp < 0x20 or 0x7F <= cp < 0xA0):
            written.add(seq)  # a substitute control character is no fit
    # Code points the encoder writes as bytes of another character (a
    # best fit, such as the yen sign as the backslash byte of EUC-JP).
    for cp in range(0x10000):
        if 0xD800 <= cp < 0xE000 or cp in decoded:
            continue
        seq = encode(cp)
        seq = unwrap(seq) if seq is not None else None
        if seq in written:
            lines.append(f'0x{seq.hex().upper()} 0x{cp:04X} u2m\n')
    with open(path, 'w') as f:
        f.write(f'# {charset} as decoded by the system iconv; bytes, UCS-2 code point,\n')
        f.write('# "m2u" when the encoder writes other bytes for the code point,\n')
        f.write('# "u2m" when the encoder writes the bytes of another character for it\n')
        f.writelines(lines)
    print(f'{path}: {len(lines)} characters')


def shift_wrap(seq):
    return b'\x0e' + seq + b'\x0f' if len(seq) == 2 else seq


def shift_unwrap(out):
    return out[1:-1] if len(out) == 4 and out[0] == 0x0E and out[-1] == 0x0F else out


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    for name, cs in SINGLE_BYTE_SETS:
        write_map(os.path.join(outdir, name + '.map'), cs, single_bytes())
    for name, cs, sequences in MULTI_BYTE_SETS:
        write_map(os.path.join(outdir, name + '.map'), cs, sequences())
    write_map(os.path.join(outdir, 'ibm939.map'), 'IBM939', ebcdic_dbcs(),
              wrap=shift_wrap, unwrap=shift_unwrap)
    # The fixed two-byte Japanese set: the two-byte characters of EUC-JP
    # (JIS X 0208) alone.
    with open(os.path.join(outdir, 'euc-jp.map')) as f:
        rows = [l for l in f if not l.startswith('#')]
    with open(os.path.join(outdir, 'euc-jp-fixed.map'), 'w') as f:
        f.write('# The two-byte characters of EUC-JP (JIS X 0208) as decoded by the system iconv\n')
        f.writelines(r for r in rows if len(r.split()[0]) == 6 and not r.startswith('0x8E'))

if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'maps'))
