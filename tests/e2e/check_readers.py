#!/usr/bin/python3
"""Feeds vesk's outputs to real readers and checks what they understood.

  check_readers.py bed    <bed output> <light tabular output>
  check_readers.py blast  <blast-like output> <light tabular output> <full output (-d 1)>
  check_readers.py psl    <PSL output> <full output (-d 1)>
  check_readers.py sam    <SAM output> <second file>
  check_readers.py maf    <MAF output> <first file> <second file>
  check_readers.py blast6 <blast6 output> <full output (-d 1)>
  check_readers.py bed6   <BED6 output> <first file> <full output (-d 1)>

The files are given to the tools as a user gives them; a FASTA file that a tool indexes is
copied to a temporary folder first, so that the index lands there.

Exits 0 when every check holds, 1 with a message on standard error otherwise.
"""

import collections
import io
import os
import shutil
import subprocess
import sys
import tempfile
import warnings


def fail(message):
    sys.stderr.write("check_readers: " + message + "\n")
    sys.exit(1)


def data_lines(path):
    """Lines that are neither a comment nor a track line."""
    with open(path) as f:
        return [l for l in f if not l.startswith("#") and not l.startswith("track")]


# ---- BED: bedtools sort and merge ----

def check_bed(path, light_path):
    records = [l.rstrip("\n").split("\t") for l in data_lines(path)]
    light = [l.rstrip("\n").split("\t") for l in data_lines(light_path)]
    if not records or len(records) != len(light):
        fail("%d BED records for %d light records" % (len(records), len(light)))
    # Zero-based half-open intervals of the same alignments, strand letter as sign.
    for n, (bed, columns) in enumerate(zip(records, light)):
        expected = [str(int(columns[0]) - 1), columns[1], "+" if columns[6] == "f" else "-",
                    str(int(columns[2]) - 1), columns[3]]
        if bed[1:6] != expected:
            fail("BED record %d is %s, the light record gives %s" % (n, bed[1:6], expected))
    run = subprocess.run(["bedtools", "sort", "-i", path], capture_output=True, text=True)
    if run.returncode != 0:
        fail("bedtools sort failed: " + run.stderr)
    sorted_records = [l.split("\t") for l in run.stdout.splitlines() if l and not l.startswith(("#", "track"))]
    if collections.Counter(map(tuple, sorted_records)) != collections.Counter(map(tuple, records)):
        fail("bedtools sort did not give back the same records")
    keys = [(r[0], int(r[1])) for r in sorted_records]
    if keys != sorted(keys):
        fail("bedtools sort output is not in order")

    with tempfile.NamedTemporaryFile("w", suffix=".bed", delete=False) as sorted_file:
        sorted_file.write(run.stdout)
    merged = subprocess.run(["bedtools", "merge", "-i", sorted_file.name], capture_output=True, text=True)
    if merged.returncode != 0:
        fail("bedtools merge failed: " + merged.stderr)
    got = [(c, int(s), int(e)) for c, s, e in (l.split("\t")[:3] for l in merged.stdout.splitlines() if l)]

    # The union of the intervals, computed here: overlapping or touching intervals join.
    expected = []
    for chrom, start, end in sorted((r[0], int(r[1]), int(r[2])) for r in records):
        if start >= end:
            fail("empty or inverted interval %s:%d-%d" % (chrom, start, end))
        if expected and expected[-1][0] == chrom and start <= expected[-1][2]:
            expected[-1] = (chrom, expected[-1][1], max(expected[-1][2], end))
        else:
            expected.append((chrom, start, end))
    if got != expected:
        fail("bedtools merge gave %s, expected %s" % (got, expected))


# ---- BLAST-like tabular: Biopython's blast-tab ----

def searchio():
    warnings.simplefilter("ignore")
    from Bio import SearchIO
    return SearchIO


def check_blast(blast_path, light_path, text_path):
    SearchIO = searchio()
    # The "# Fields:" line is a one-line header, not the comment blocks of -outfmt 7: the
    # records themselves are the twelve standard columns.
    text = "".join(data_lines(blast_path))
    hsps = []
    for qresult in SearchIO.parse(io.StringIO(text), "blast-tab"):
        for hit in qresult:
            for hsp in hit:
                hsps.append((qresult.id, hit.id, hsp))
    raw = [l.rstrip("\n").split("\t") for l in data_lines(blast_path)]
    light = [l.rstrip("\n").split("\t") for l in data_lines(light_path)]
    if len(hsps) != len(raw) or len(raw) != len(light) or not raw:
        fail("record counts differ: %d parsed, %d lines, %d light lines" % (len(hsps), len(raw), len(light)))

    # Biopython groups the records by query and hit; match them back through their values.
    parsed = collections.Counter()
    for query, hit, hsp in hsps:
        parsed[(query, hit, round(hsp.ident_pct, 2), hsp.aln_span, hsp.mismatch_num, hsp.gapopen_num,
                hsp.query_start, hsp.query_end, hsp.hit_start, hsp.hit_end, hsp.hit_strand)] += 1
    expected = collections.Counter()
    for columns, light_columns in zip(raw, light):
        q1, q2, s1, s2, length1, length2, strand = light_columns[:7]
        if strand not in ("f", "r"):
            fail("strand letter %r" % strand)
        # Zero-based half-open spans, the subject always ascending, its strand from the order.
        expected[(columns[0], columns[1], float(columns[2]), int(columns[3]), int(columns[4]), int(columns[5]),
                  int(q1) - 1, int(q2), int(s1) - 1, int(s2), -1 if strand == "r" else 1)] += 1
        if int(q2) - int(q1) + 1 != int(length1) or int(s2) - int(s1) + 1 != int(length2):
            fail("light lengths do not match the positions: %s" % light_columns)
    if parsed != expected:
        fail("blast-tab records differ:\n  parsed   %s\n  expected %s" % (sorted(parsed), sorted(expected)))

    # The numbers of each line are those of the alignment that the full output shows.
    records = text_records(text_path)
    if len(records) != len(raw):
        fail("%d blast-like lines for %d displayed records" % (len(raw), len(records)))
    for n, (columns, record) in enumerate(zip(raw, records)):
        identity = 100.0 * record["matches"] / record["columns"]
        shown = (float(columns[2]), int(columns[3]), int(columns[4]), int(columns[5]))
        if abs(shown[0] - identity) > 0.0051 or shown[1:] != (record["columns"], record["mismatches"], record["gap_runs"]):
            fail("blast-like line %d gives %s; the alignment has identity %.4f, %d columns, %d mismatches, %d gap runs"
                 % (n, shown, identity, record["columns"], record["mismatches"], record["gap_runs"]))
    for query, hit, hsp in hsps:
        if hsp.evalue < 0 or hsp.bitscore <= 0:
            fail("E-value or bit score out of range for %s / %s" % (query, hit))


# ---- PSL: Biopython's blat-psl against the alignment text ----

def text_records(path):
    """Each record of the full output: its strand, chunk length, corner and pair runs.

    Runs are (first start, second start, size) in the record's own coordinates: on the
    reversed chunk for a reverse record, forward on the second chunk."""
    with open(path) as f:
        lines = f.read().split("\n")
    records = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.startswith("*("):
            i += 1
            continue
        positions = line[2:line.index(")(")]
        first_a = int(positions.split("-")[0])
        second_from = int(line[line.index(")(") + 2:].split("-")[0])
        reverse = line.rstrip().endswith(" r")
        size1 = int(lines[i + 1].split("(")[1].split(" bp)")[0])
        left1 = size1 - first_a if reverse else first_a - 1
        left2 = second_from - 1
        i += 5  # the four header lines and the empty line
        row1, markers, row2 = "", "", ""
        while i + 5 < len(lines) and not lines[i].startswith("*(") and lines[i + 1]:
            row1 += lines[i + 1]
            markers += lines[i + 2]
            row2 += lines[i + 3]
            i += 6
        runs = []
        p1, p2 = left1, left2
        in_run = False
        for a, b in zip(row1, row2):
            pair = a != "-" and b != "-"
            if pair:
                if not in_run:
                    runs.append([p1, p2, 0])
                runs[-1][2] += 1
            in_run = pair
            p1 += a != "-"
            p2 += b != "-"
        gap_runs = sum(1 for k, m in enumerate(markers) if m == " " and (k == 0 or markers[k - 1] != " "))
        records.append({"reverse": reverse, "size1": size1, "left1": left1, "left2": left2,
                        "letters1": row1.replace("-", ""),
                        "runs": [tuple(r) for r in runs], "columns": len(markers),
                        "matches": markers.count("|"), "mismatches": markers.count(":") + markers.count("."),
                        "gap_runs": gap_runs})
    return records


def psl_sections(path):
    """The PSL lines of each track: a track line starts a new data set, which is how PSL
    readers and genome browsers take them."""
    sections, current = [], []
    with open(path) as f:
        for line in f:
            if line.startswith("track"):
                if current:
                    sections.append(current)
                current = []
            else:
                current.append(line)
    if current:
        sections.append(current)
    return sections


def check_psl(psl_path, text_path):
    SearchIO = searchio()
    records = text_records(text_path)
    rows = []
    for section in psl_sections(psl_path):
        for line in section:
            rows.append(line.rstrip("\n").split("\t"))
    if len(rows) != len(records) or not rows:
        fail("%d PSL lines for %d displayed records" % (len(rows), len(records)))

    for n, (columns, record) in enumerate(zip(rows, records)):
        if len(columns) != 21:
            fail("line %d has %d columns" % (n, len(columns)))
        count = int(columns[17])
        sizes = [int(v) for v in columns[18].split(",")[:-1]]
        q_starts = [int(v) for v in columns[19].split(",")[:-1]]
        t_starts = [int(v) for v in columns[20].split(",")[:-1]]
        if not (count == len(sizes) == len(q_starts) == len(t_starts)):
            fail("line %d: block count %d against %d/%d/%d values" % (n, count, len(sizes), len(q_starts), len(t_starts)))
        if list(zip(q_starts, t_starts, sizes)) != record["runs"]:
            fail("line %d: blocks %s, alignment columns give %s" % (n, list(zip(q_starts, t_starts, sizes)), record["runs"]))
        if int(columns[10]) != record["size1"]:
            fail("line %d: qSize %s, chunk length %d" % (n, columns[10], record["size1"]))

    # Biopython reads every section and turns reverse-strand blocks into forward positions
    # with qSize: they must land on the letters that the alignment shows.
    parsed = []
    for section in psl_sections(psl_path):
        for qresult in SearchIO.parse(io.StringIO("".join(section)), "blat-psl"):
            for hit in qresult:
                for hsp in hit:
                    parsed.append(hsp)
    if len(parsed) != len(records):
        fail("blat-psl read %d records of %d" % (len(parsed), len(records)))
    got = collections.Counter()
    for hsp in parsed:
        fragments = tuple(sorted((f.query_start, f.query_end, f.hit_start, f.hit_end) for f in hsp.fragments))
        got[fragments] += 1
    expected = collections.Counter()
    for record in records:
        fragments = []
        for q, t, size in record["runs"]:
            if record["reverse"]:
                fragments.append((record["size1"] - q - size, record["size1"] - q, t, t + size))
            else:
                fragments.append((q, q + size, t, t + size))
        expected[tuple(sorted(fragments))] += 1
    if got != expected:
        fail("blat-psl fragments differ from the alignment columns")


# ---- SAM: samtools view, calmd and stats against the second file ----

def run_tool(arguments, **kwargs):
    run = subprocess.run(arguments, capture_output=True, text=True, **kwargs)
    if run.returncode != 0:
        fail("%s failed (status %d): %s" % (" ".join(arguments), run.returncode, run.stderr))
    return run


def indexable_copy(fasta_path, folder):
    """The FASTA file in a folder of ours, where samtools and bedtools may write its index."""
    copy = os.path.join(folder, os.path.basename(fasta_path))
    shutil.copyfile(fasta_path, copy)
    return copy


def check_sam(sam_path, reference_path):
    with open(sam_path) as f:
        records = [l.rstrip("\n").split("\t") for l in f if not l.startswith("@")]
    if not records:
        fail("no SAM record")
    view = run_tool(["samtools", "view", "-c", sam_path])
    if int(view.stdout) != len(records):
        fail("samtools view counts %s records of %d" % (view.stdout.strip(), len(records)))
    # One primary line per read (flags 256 and 2048 clear), as SAM requires.
    primary = run_tool(["samtools", "view", "-c", "-F", "0x900", sam_path])
    reads = len(set(r[0] for r in records))
    if int(primary.stdout) != reads:
        fail("%s primary records for %d reads" % (primary.stdout.strip(), reads))
    with tempfile.TemporaryDirectory() as folder:
        reference = indexable_copy(reference_path, folder)
        # calmd recomputes NM and MD from the reference and says so when a record's NM differs.
        calmd = run_tool(["samtools", "calmd", sam_path, reference])
        if "different NM" in calmd.stderr or calmd.stderr.strip():
            fail("samtools calmd: " + calmd.stderr[:2000])
        with_md = [l for l in calmd.stdout.splitlines() if not l.startswith("@")]
        if len(with_md) != len(records) or not all("\tMD:Z:" in l for l in with_md):
            fail("samtools calmd did not give every record an MD tag")
        stats = run_tool(["samtools", "stats", "-r", reference, sam_path])
        mapped = [l.split("\t") for l in stats.stdout.splitlines() if l.startswith("SN\treads mapped:")]
        if not mapped or int(mapped[0][2]) != reads:
            fail("samtools stats: %s reads mapped for %d" % (mapped, reads))


# ---- MAF: Biopython's AlignIO rows against both inputs ----

def read_fasta(path):
    from Bio import SeqIO
    return {r.id: str(r.seq) for r in SeqIO.parse(path, "fasta")}


def check_maf(maf_path, first_path, second_path):
    warnings.simplefilter("ignore")
    from Bio import AlignIO
    from Bio.Seq import reverse_complement
    first, second = read_fasta(first_path), read_fasta(second_path)
    with open(maf_path) as f:
        blocks = sum(1 for l in f if l.startswith("a "))
    count = 0
    with open(maf_path) as f:
        for alignment in AlignIO.parse(f, "maf"):
            count += 1
            rows = list(alignment)
            if len(rows) != 2:
                fail("block %d has %d rows" % (count, len(rows)))
            for row, sources, kind in ((rows[0], second, "second"), (rows[1], first, "first")):
                if row.id not in sources:
                    fail("block %d: %s is not a record of the %s file" % (count, row.id, kind))
                source = sources[row.id]
                a = row.annotations
                if a["srcSize"] != len(source):
                    fail("block %d: srcSize %d, %s has %d letters" % (count, a["srcSize"], row.id, len(source)))
                strand_source = source if a["strand"] == 1 else reverse_complement(source)
                if kind == "second" and a["strand"] != 1:
                    fail("block %d: the second file's row is on the reverse strand" % count)
                expected = strand_source[a["start"]:a["start"] + a["size"]]
                if str(row.seq).replace("-", "") != expected:
                    fail("block %d: the %s row does not re-spell %s from %d" % (count, kind, row.id, a["start"]))
    if count != blocks or count == 0:
        fail("AlignIO read %d blocks of %d" % (count, blocks))


# ---- blast6: Biopython's blast-tab with its default arguments ----

def check_blast6(blast_path, text_path):
    SearchIO = searchio()
    with open(blast_path) as f:
        raw = [l.rstrip("\n").split("\t") for l in f]
    parsed = collections.Counter()
    with open(blast_path) as f:
        for qresult in SearchIO.parse(f, "blast-tab"):
            for hit in qresult:
                for hsp in hit:
                    parsed[(qresult.id, hit.id, round(hsp.ident_pct, 3), hsp.aln_span, hsp.mismatch_num,
                            hsp.gapopen_num, hsp.query_start, hsp.query_end, hsp.hit_start, hsp.hit_end,
                            hsp.hit_strand, hsp.evalue, hsp.bitscore)] += 1
    expected = collections.Counter()
    for c in raw:
        if len(c) != 12:
            fail("a line of %d columns" % len(c))
        s1, s2 = int(c[8]), int(c[9])
        expected[(c[0], c[1], float(c[2]), int(c[3]), int(c[4]), int(c[5]), int(c[6]) - 1, int(c[7]),
                  min(s1, s2) - 1, max(s1, s2), 1 if s1 <= s2 else -1, float(c[10]), float(c[11]))] += 1
    if parsed != expected or not raw:
        fail("blast-tab read %d records, differently from the %d lines" % (sum(parsed.values()), len(raw)))
    # Identity, length, mismatches and gap openings are those of the alignment columns.
    records = text_records(text_path)
    if len(records) != len(raw):
        fail("%d blast6 lines for %d displayed records" % (len(raw), len(records)))
    for n, (c, record) in enumerate(zip(raw, records)):
        identity = 100.0 * record["matches"] / record["columns"]
        if abs(float(c[2]) - identity) > 0.00051 or (int(c[3]), int(c[4]), int(c[5])) != (
                record["columns"], record["mismatches"], record["gap_runs"]):
            fail("blast6 line %d gives %s; the alignment has identity %.4f, %d columns, %d mismatches, %d gap runs"
                 % (n, c[2:6], identity, record["columns"], record["mismatches"], record["gap_runs"]))


# ---- BED6: bedtools intersect -s and getfasta -s ----

def check_bed6(bed_path, first_path, text_path):
    with open(bed_path) as f:
        records = [l.rstrip("\n").split("\t") for l in f]
    if not records or any(len(r) != 6 or r[5] not in "+-" or not 0 <= int(r[4]) <= 1000 for r in records):
        fail("not BED6 lines")
    # Each record meets itself on its own strand; none is lost to the strand test.
    same = run_tool(["bedtools", "intersect", "-s", "-u", "-a", bed_path, "-b", bed_path])
    if len(same.stdout.splitlines()) != len(records):
        fail("bedtools intersect -s kept %d records of %d" % (len(same.stdout.splitlines()), len(records)))
    with tempfile.TemporaryDirectory() as folder:
        flipped = os.path.join(folder, "flipped.bed")
        with open(flipped, "w") as f:
            for r in records:
                f.write("\t".join(r[:5] + ["-" if r[5] == "+" else "+"]) + "\n")
        # With the strands of b turned over, -s keeps a record when an opposite-strand record
        # of the output overlaps it.
        got = run_tool(["bedtools", "intersect", "-s", "-u", "-a", bed_path, "-b", flipped]).stdout.splitlines()
        expected = ["\t".join(a) for a in records
                    if any(b[0] == a[0] and b[5] != a[5] and int(b[1]) < int(a[2]) and int(a[1]) < int(b[2])
                           for b in records)]
        if got != expected:
            fail("bedtools intersect -s against the flipped strands gave %d records, expected %d"
                 % (len(got), len(expected)))
        fasta = run_tool(["bedtools", "getfasta", "-s", "-tab", "-fi", indexable_copy(first_path, folder),
                          "-bed", bed_path]).stdout.splitlines()
    # getfasta -s gives the first file's letters of each record on its strand: the letters of
    # the alignment's first row.
    text = text_records(text_path)
    if len(fasta) != len(records) or len(text) != len(records):
        fail("%d sequences from getfasta, %d records, %d displayed" % (len(fasta), len(records), len(text)))
    for n, (line, record) in enumerate(zip(fasta, text)):
        if line.split("\t")[1] != record["letters1"]:
            fail("getfasta -s sequence %d differs from the alignment's first row" % n)


def main(argv):
    if len(argv) == 4 and argv[1] == "bed":
        check_bed(argv[2], argv[3])
    elif len(argv) == 5 and argv[1] == "blast":
        check_blast(argv[2], argv[3], argv[4])
    elif len(argv) == 4 and argv[1] == "psl":
        check_psl(argv[2], argv[3])
    elif len(argv) == 4 and argv[1] == "sam":
        check_sam(argv[2], argv[3])
    elif len(argv) == 5 and argv[1] == "maf":
        check_maf(argv[2], argv[3], argv[4])
    elif len(argv) == 4 and argv[1] == "blast6":
        check_blast6(argv[2], argv[3])
    elif len(argv) == 5 and argv[1] == "bed6":
        check_bed6(argv[2], argv[3], argv[4])
    else:
        fail("usage: check_readers.py bed FILE LIGHT | blast FILE LIGHT TEXT | psl FILE TEXT | sam FILE SECOND"
             " | maf FILE FIRST SECOND | blast6 FILE TEXT | bed6 FILE FIRST TEXT")


if __name__ == "__main__":
    main(sys.argv)
