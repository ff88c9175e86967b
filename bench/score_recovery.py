#!/usr/bin/python3
"""Scores an aligner's output against the truth table of bench/plant_homologs.py.

    bench/score_recovery.py TRUTH.tsv FORMAT OUTPUT [MAX_EVALUE]

FORMAT is
    tabular   BLAST-like tabular lines: vesk -d 2, blastn -outfmt 6 (query = the first file)
    lastz     lastz --format=general, default or chosen fields, with the header line (target =
              the first file); positions given on the reverse strand of the second file
              (zstart2/end2 on strand -) are turned to the forward strand with size2

With MAX_EVALUE (tabular only) the alignments of a larger E-value (column 11) are left out, as
a stricter threshold would. Prints one tab-separated line: recovered segments, planted segments, false positives, alignments.

An alignment lies on a planted segment when it is on the segment's strand, overlaps the
segment's span on both files by at least one letter, and follows its diagonal: the middle of
the alignment on the first file, carried to the second file by the straight line from the
segment's first pair of letters to its last, lands within 20 letters + 5% of the segment's
length of the middle of the alignment on the second file (indels shift the true path from that
line by far less). A segment is recovered when one alignment lies on it and covers at least
half of its letters on each file. An alignment that lies on no segment is a false positive:
it pairs unrelated sequence, or a segment with the wrong place.
Needs only Python 3.
"""
import bisect
import sys


def read_truth(path):
    segments = []
    with open(path) as lines:
        for line in lines:
            if line.startswith("#"):
                continue
            fields = line.split("\t")
            start1, end1, start2, end2 = map(int, fields[1:5])
            segments.append((start1, end1, start2, end2, fields[5]))
    return segments


def read_tabular(path, max_evalue=None):
    """Yields (start1, end1, start2, end2, strand), 1-based inclusive, forward strands."""
    with open(path) as lines:
        for line in lines:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.split("\t")
            if max_evalue is not None and float(fields[10]) > max_evalue:
                continue
            q1, q2, s1, s2 = map(int, fields[6:10])
            strand = "+" if (q1 <= q2) == (s1 <= s2) else "-"
            yield min(q1, q2), max(q1, q2), min(s1, s2), max(s1, s2), strand


def read_lastz(path):
    columns = None
    with open(path) as lines:
        for line in lines:
            if line.startswith("#"):
                if columns is None:
                    columns = {name: k for k, name in enumerate(line[1:].split())}
                continue
            if not line.strip():
                continue
            if columns is None:
                sys.exit(f"{path}: lastz general output without its header line")
            fields = line.split("\t")

            def field(name):
                return fields[columns[name]]

            start1, end1 = int(field("zstart1")) + 1, int(field("end1"))
            if "zstart2+" in columns:
                start2, end2 = int(field("zstart2+")) + 1, int(field("end2+"))
            else:
                start2, end2 = int(field("zstart2")) + 1, int(field("end2"))
                if field("strand2") == "-":
                    size2 = int(field("size2"))
                    start2, end2 = size2 - end2 + 1, size2 - start2 + 1
            strand = "+" if field("strand1") == field("strand2") else "-"
            yield start1, end1, start2, end2, strand


def overlap(begin_a, end_a, begin_b, end_b):
    return max(0, min(end_a, end_b) - max(begin_a, begin_b) + 1)


def lies_on(alignment, segment):
    a1, a2, b1, b2, strand = alignment
    s1, e1, s2, e2, segment_strand = segment
    if strand != segment_strand or not overlap(a1, a2, s1, e1) or not overlap(b1, b2, s2, e2):
        return False
    slope = (e2 - s2) / max(1, e1 - s1)
    middle1, middle2 = (a1 + a2) / 2, (b1 + b2) / 2
    expected2 = s2 + (middle1 - s1) * slope if strand == "+" else e2 - (middle1 - s1) * slope
    return abs(middle2 - expected2) <= 20 + 0.05 * (e1 - s1 + 1)


def covers_half(alignment, segment):
    a1, a2, b1, b2, _ = alignment
    s1, e1, s2, e2, _ = segment
    return 2 * overlap(a1, a2, s1, e1) >= e1 - s1 + 1 and 2 * overlap(b1, b2, s2, e2) >= e2 - s2 + 1


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[2] not in ("tabular", "lastz") \
            or (len(sys.argv) == 5 and sys.argv[2] != "tabular"):
        sys.exit(__doc__.strip().splitlines()[2].strip())
    segments = read_truth(sys.argv[1])
    if sys.argv[2] == "tabular":
        max_evalue = float(sys.argv[4]) if len(sys.argv) == 5 else None
        alignments_read = read_tabular(sys.argv[3], max_evalue)
    else:
        alignments_read = read_lastz(sys.argv[3])
    # Segments sorted by their start on the first file: an alignment can only lie on those that
    # start between its own start less the longest segment and its end.
    by_start1 = sorted(segments)
    starts1 = [segment[0] for segment in by_start1]
    longest1 = max((e1 - s1 + 1 for s1, e1, *_ in segments), default=0)
    recovered = set()
    false_positives = alignments = 0
    for alignment in alignments_read:
        alignments += 1
        on_any = False
        first = bisect.bisect_left(starts1, alignment[0] - longest1)
        last = bisect.bisect_right(starts1, alignment[1])
        for k in range(first, last):
            if lies_on(alignment, by_start1[k]):
                on_any = True
                if covers_half(alignment, by_start1[k]):
                    recovered.add(k)
        false_positives += not on_any
    print(f"{len(recovered)}\t{len(segments)}\t{false_positives}\t{alignments}")


if __name__ == "__main__":
    main()
