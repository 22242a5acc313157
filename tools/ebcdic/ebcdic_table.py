#!/usr/bin/env python3
"""Writes the ASCII-to-EBCDIC table of the remote-call character mapping.

The table is the one the POSIX dd utility applies for conv=ebcdic, taken by
running dd over the 256 byte values, with nine entries replaced so that the
table stays a permutation of the 256 codes (and the reverse table is its
exact inverse). Prints the rows of src/network/rpc/interp/character_code.cpp.
"""
import subprocess
import sys

REPLACED = {0x21: 0x4F, 0x5B: 0x4A, 0x5D: 0x5A, 0x5E: 0x5F, 0x7C: 0x6A,
            0x7E: 0xA1, 0xCB: 0x9A, 0xD5: 0xAD, 0xE5: 0xBD}


def main():
    out = subprocess.run(["dd", "conv=ebcdic", "status=none"], input=bytes(range(256)),
                         capture_output=True, check=True).stdout
    table = list(out)
    for ascii_code, ebcdic_code in REPLACED.items():
        table[ascii_code] = ebcdic_code
    if sorted(table) != list(range(256)):
        sys.exit("the table is not a permutation")
    for row in range(0, 256, 12):
        print("    " + ", ".join("0x%02x" % v for v in table[row:row + 12]) + ",")


if __name__ == "__main__":
    main()
