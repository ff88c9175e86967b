#!/usr/bin/python3
"""Seeded generator of the many-records benchmark inputs.

    bench/make_records.py SEED COUNT SOURCE.fasta RECORDS.fasta

writes a random 10 000-letter sequence to SOURCE.fasta and COUNT random records of 20 to 200
letters to RECORDS.fasta. One record in five carries a mutated copy of a piece of the source
(at least 20 letters, on either strand, about 10% substitutions of which two thirds are
transitions, and an occasional one-letter indel) inside random flanks, so a comparison of the
records with the source, or of the records with each other, has true similarities to find.
The same SEED gives the same files byte for byte; the source depends on SEED alone, so the
files of two runs with the same SEED and different COUNTs share it.
Needs only Python 3 (and sequence_sim.py beside it).
"""
import random
import sys

from sequence_sim import LETTERS, random_letters, reverse_complement, substitute, write_fasta

SOURCE_LENGTH = 10_000
RECORD_MIN, RECORD_MAX = 20, 200
PIECE_MIN = 20
CARRIER_SHARE = 0.2
SUBSTITUTION_RATE = 0.10
INDEL_RATE = 0.01
def mutate(rng, piece):
    """Substitutions (transitions twice as often as transversions) and one-letter indels."""
    out = []
    for letter in piece:
        draw = rng.random()
        if draw < INDEL_RATE / 2:
            continue  # deletion
        if draw < INDEL_RATE:
            out.append(rng.choice(LETTERS))  # insertion before the letter
        if rng.random() < SUBSTITUTION_RATE:
            letter = substitute(rng, letter)
        out.append(letter)
    return "".join(out)


def make_record(rng, source):
    length = rng.randint(RECORD_MIN, RECORD_MAX)
    if rng.random() >= CARRIER_SHARE:
        return random_letters(rng, length)
    piece_length = rng.randint(PIECE_MIN, length)
    start = rng.randrange(SOURCE_LENGTH - piece_length + 1)
    piece = mutate(rng, source[start:start + piece_length])
    if rng.random() < 0.5:
        piece = reverse_complement(piece)
    piece = piece[:length]
    flank = length - len(piece)
    left = rng.randint(0, flank)
    return random_letters(rng, left) + piece + random_letters(rng, flank - left)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    source = random_letters(rng, SOURCE_LENGTH)
    write_fasta(sys.argv[3], [("source_10kb", source)])
    write_fasta(sys.argv[4], ((f"rec{i + 1:06d}", make_record(rng, source)) for i in range(count)))


if __name__ == "__main__":
    main()
