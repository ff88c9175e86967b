#!/usr/bin/python3
"""Seeded simulator of distant homologies at known places.

    bench/plant_homologs.py SEED IDENTITY SEGMENTS PREFIX

writes PREFIX.first.fasta and PREFIX.second.fasta, one record each, and PREFIX.truth.tsv.
SEGMENTS ancestral segments of 100 to 2000 letters (log-uniform, so short ones are as common
per length decade as long ones) are drawn; the first file carries each as drawn, the second a
mutated copy, on the forward strand or reverse-complemented (one chance in two), in a shuffled
order. Unrelated uniform random letters of 300 to 3000 letters lie before, between and after
the segments in both files, so that everything outside the segments is chance.

The copy is made by walking the true alignment column by column. At the requested IDENTITY
(percent), a tenth of the divergence goes to gap columns and the rest to substitutions, so that
the expected matches / columns equals IDENTITY: indels of 1 to 6 letters (geometric, mean about
1.6; insertion and deletion equally likely) and substitutions with transitions twice as
frequent as transversions.

The truth table has one line per segment:
    segment  start1 end1  start2 end2  strand  length1 length2  identity
with 1-based inclusive positions on the forward strand of each file (after the indels, so the
two spans are exactly the aligned letters), strand + or - (- : the second file holds the
reverse complement, so start1 pairs with end2), and identity = 100 × matches / columns of the
true alignment, as BLAST-like tabular output defines it.
Needs only Python 3 (and sequence_sim.py beside it).
"""
import math
import random
import sys

from sequence_sim import random_letters, reverse_complement, substitute, write_fasta

SEGMENT_MIN, SEGMENT_MAX = 100, 2000
SPACER_MIN, SPACER_MAX = 300, 3000
GAP_SHARE_OF_DIVERGENCE = 0.1
INDEL_CONTINUE = 0.4  # an indel grows by one more letter with this probability
INDEL_MAX = 6
def mean_indel_length():
    weights = [INDEL_CONTINUE ** (k - 1) for k in range(1, INDEL_MAX + 1)]
    return sum(k * w for k, w in zip(range(1, INDEL_MAX + 1), weights)) / sum(weights)


def indel_length(rng):
    length = 1
    while length < INDEL_MAX and rng.random() < INDEL_CONTINUE:
        length += 1
    return length


def evolve(rng, ancestor, identity):
    """Returns the copy and the identity of the true alignment between ancestor and copy.

    Of all columns, a share gap_share holds a gap; the pair columns carry substitutions at the
    rate that makes matches / columns = identity on average."""
    divergence = 1.0 - identity
    gap_share = GAP_SHARE_OF_DIVERGENCE * divergence
    substitution_rate = (divergence - gap_share) / (1.0 - gap_share)
    # An indel event opens before a pair column with this chance, so that its expected letters
    # make gap_share of all columns.
    indel_rate = gap_share / ((1.0 - gap_share) * mean_indel_length())
    # Indels fall only between two pair columns, so the first and last letters of both spans
    # are aligned to each other and the truth spans are exact.
    copy = []
    matches = columns = 0
    i = 0
    while True:
        letter = ancestor[i]
        if rng.random() < substitution_rate:
            letter = substitute(rng, letter)
        else:
            matches += 1
        copy.append(letter)
        columns += 1
        if i == len(ancestor) - 1:
            break
        if rng.random() < indel_rate:
            length = indel_length(rng)
            if rng.random() < 0.5:
                copy.append(random_letters(rng, length))
            else:
                length = min(length, len(ancestor) - 2 - i)  # keeps the last letter
                i += length
            columns += length
        i += 1
    return "".join(copy), 100.0 * matches / columns


def log_uniform_length(rng):
    return int(round(math.exp(rng.uniform(math.log(SEGMENT_MIN), math.log(SEGMENT_MAX)))))


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    seed, identity, count, prefix = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(seed)

    segments = []  # ancestor, copy, strand, identity of the true alignment
    for _ in range(count):
        ancestor = random_letters(rng, log_uniform_length(rng))
        copy, true_identity = evolve(rng, ancestor, identity / 100.0)
        strand = "+" if rng.random() < 0.5 else "-"
        if strand == "-":
            copy = reverse_complement(copy)
        segments.append((ancestor, copy, strand, true_identity))

    def lay_out(pieces):
        """Joins the pieces with random spacers; returns the letters and each piece's 1-based span."""
        parts, spans, position = [], [], 0
        for piece in pieces:
            spacer = random_letters(rng, rng.randint(SPACER_MIN, SPACER_MAX))
            parts += [spacer, piece]
            spans.append((position + len(spacer) + 1, position + len(spacer) + len(piece)))
            position += len(spacer) + len(piece)
        parts.append(random_letters(rng, rng.randint(SPACER_MIN, SPACER_MAX)))
        return "".join(parts), spans

    first, spans1 = lay_out(s[0] for s in segments)
    order = list(range(count))
    rng.shuffle(order)
    second, shuffled_spans2 = lay_out(segments[k][1] for k in order)
    spans2 = [None] * count
    for slot, k in enumerate(order):
        spans2[k] = shuffled_spans2[slot]

    write_fasta(f"{prefix}.first.fasta", [(f"planted_first_id{sys.argv[2]}", first)])
    write_fasta(f"{prefix}.second.fasta", [(f"planted_second_id{sys.argv[2]}", second)])
    with open(f"{prefix}.truth.tsv", "w") as out:
        out.write("# segment\tstart1\tend1\tstart2\tend2\tstrand\tlength1\tlength2\tidentity\n")
        for k, (ancestor, copy, strand, true_identity) in enumerate(segments):
            (b1, e1), (b2, e2) = spans1[k], spans2[k]
            out.write(f"{k + 1}\t{b1}\t{e1}\t{b2}\t{e2}\t{strand}\t{len(ancestor)}\t{len(copy)}\t{true_identity:.2f}\n")


if __name__ == "__main__":
    main()
