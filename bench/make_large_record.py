#!/usr/bin/python3
"""Seeded generator of the large-record benchmark inputs.

    bench/make_large_record.py SEED LENGTH RECORD.fasta QUERY.fasta

writes one random record of LENGTH letters to RECORD.fasta (lines of 80 letters) and, to
QUERY.fasta, an exact copy of its 2 000 letters that end 3 000 letters before its end, so a
comparison of the two has one known full-length alignment far into the record. The same SEED
and LENGTH give the same files byte for byte. Needs only Python 3.
"""
import random
import sys

QUERY_LENGTH = 2_000
QUERY_END_FROM_END = 3_000


def main():
    seed, length = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    # One random byte per letter, folded onto ACGT: the letters are uniform and independent.
    letters = rng.randbytes(length).translate(bytes.maketrans(bytes(range(256)), b"ACGT" * 64))
    with open(sys.argv[3], "wb") as out:
        out.write(b">large_record\n")
        for begin in range(0, length, 80):
            out.write(letters[begin:begin + 80] + b"\n")
    end = length - QUERY_END_FROM_END
    with open(sys.argv[4], "wb") as out:
        out.write(b">query\n" + letters[end - QUERY_LENGTH:end] + b"\n")


if __name__ == "__main__":
    main()
