"""The pieces of the vesk workflow that are plain Python: which genomes and pairs there are,
whether the vesk binary takes --threads, the record lengths of a FASTA file and its split into
ranges of about equal letter count, and the gathered summary table with its heat map."""

import gzip
import html
import os
import re
import subprocess

FASTA_SUFFIXES = (".fa", ".fasta", ".fna", ".fas", ".mfa", ".mfas")


def genome_name(path):
    """The name of a genome: its file name without the FASTA and gzip suffixes."""
    name = os.path.basename(path)
    if name.endswith(".gz"):
        name = name[:-3]
    for suffix in FASTA_SUFFIXES:
        if name.endswith(suffix):
            return name[: -len(suffix)]
    return name


def genome_files(entry):
    """The FASTA files of a config entry: a list of files, or a folder whose FASTA files
    (plain or gzip) are taken in name order."""
    if isinstance(entry, str):
        if not os.path.isdir(entry):
            raise ValueError(f"'{entry}' is neither a folder nor a list of files")
        found = [
            os.path.join(entry, f)
            for f in sorted(os.listdir(entry))
            if f.endswith(FASTA_SUFFIXES) or f.endswith(tuple(s + ".gz" for s in FASTA_SUFFIXES))
        ]
        if not found:
            raise ValueError(f"the folder '{entry}' holds no FASTA file (.fa, .fasta, .fna, ... or .gz)")
        return found
    return list(entry)


def genome_table(files):
    """Name -> path, refusing two files of one name: their outputs would overwrite each other."""
    table = {}
    for path in files:
        name = genome_name(path)
        if name in table:
            raise ValueError(f"'{table[name]}' and '{path}' have the same name '{name}'")
        if "__" in name:
            raise ValueError(f"the name '{name}' of '{path}' holds '__', which separates the names of a pair")
        table[name] = path
    return table


def genome_pairs(queries, references=None):
    """(first, second) pairs: every query against every reference, or, without references,
    every unordered pair of the queries once, the earlier name first."""
    if references:
        return [(q, r) for q in queries for r in references]
    names = sorted(queries)
    return [(a, b) for i, a in enumerate(names) for b in names[i + 1 :]]


def takes_threads(vesk):
    """True when the vesk binary lists --threads among its options (its usage text, which -h
    writes to standard error)."""
    try:
        result = subprocess.run([vesk, "-h"], capture_output=True, text=True, check=False)
    except OSError as error:
        raise ValueError(f"cannot run the vesk binary '{vesk}': {error.strerror} (set 'vesk' in the config)")
    return re.search(r"^\s+--threads\b", result.stderr + result.stdout, re.MULTILINE) is not None


def open_text(path):
    with open(path, "rb") as probe:
        compressed = probe.read(2) == b"\x1f\x8b"
    return gzip.open(path, "rt", errors="replace") if compressed else open(path, errors="replace")


def record_lengths(path):
    """(name, letters) of every record as vesk numbers them: a line starting with '>', '#' or
    ':' starts a record, and a record without letters takes no number."""
    records = []
    name, letters = None, 0
    with open_text(path) as text:
        for line in text:
            if line[:1] in (">", "#", ":"):
                if name is not None and letters > 0:
                    records.append((name, letters))
                words = line[1:].split()
                name, letters = (words[0] if words else f"record_{len(records) + 1}"), 0
            else:
                letters += sum(1 for c in line if c.isalpha())
    if name is not None and letters > 0:
        records.append((name, letters))
    if not records:
        # No header, or no letter after any: vesk reads the file as one record.
        records.append((genome_name(path), letters))
    return records


def balanced_ranges(lengths, parts):
    """At most `parts` ranges (first, last), 1-based and inclusive, of consecutive records,
    covering every record once, each about 1/parts of the letters. A range ends at the record
    that brings its total closest to its share of the remaining letters."""
    count = len(lengths)
    parts = max(1, min(parts, count))
    ranges = []
    begin = 0
    remaining = sum(lengths)
    for part in range(parts, 0, -1):
        if part == 1:
            ranges.append((begin + 1, count))
            break
        target = remaining / part
        end = begin + 1  # every range holds at least one record
        total = lengths[begin]
        # Leave at least one record for each later range.
        while end < count - (part - 1) and abs(total + lengths[end] - target) <= abs(total - target):
            total += lengths[end]
            end += 1
        ranges.append((begin + 1, end))
        remaining -= total
        begin = end
    return ranges


SUMMARY_COLUMNS = [
    "first_length", "second_length", "first_aligned", "second_aligned",
    "first_covered", "second_covered", "identity", "alignments",
]


def whole_file_row(summary_path):
    """The last line of vesk's --summary table: the totals over the two whole files."""
    with open(summary_path) as f:
        lines = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    if len(lines) < 2 or lines[0][2:] != SUMMARY_COLUMNS:
        raise ValueError(f"'{summary_path}' is not a vesk summary table")
    return lines[-1][2:]


def gather_summaries(pairs, summary_paths, output):
    """One table, one line per pair: the two genome names, then vesk's whole-file totals."""
    with open(output, "w") as out:
        out.write("first_genome\tsecond_genome\t" + "\t".join(SUMMARY_COLUMNS) + "\n")
        for (first, second), path in zip(pairs, summary_paths):
            out.write(f"{first}\t{second}\t" + "\t".join(whole_file_row(path)) + "\n")


def read_gathered(path):
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f if line.strip()]


def colour(value, low, high):
    """White at `low` to deep blue (#2166ac) at `high`."""
    share = 0.0 if high <= low else max(0.0, min(1.0, (value - low) / (high - low)))
    red, green, blue = (round(255 - share * (255 - target)) for target in (0x21, 0x66, 0xAC))
    return f"#{red:02x}{green:02x}{blue:02x}"


def heatmap_svg(gathered_path, output, symmetric):
    """Two panels: the fraction of the row genome covered by alignments with the column
    genome, and their identity (percent). For all-against-all pairs the matrix is square; a
    pair searched as (a, b) gives cell (a, b) a's cover and cell (b, a) b's cover."""
    rows = read_gathered(gathered_path)
    cover, identity = {}, {}
    for r in rows:
        a, b = r["first_genome"], r["second_genome"]
        alignments = int(r["alignments"])
        cover[(a, b)] = float(r["first_covered"])
        identity[(a, b)] = float(r["identity"]) if alignments else None
        if symmetric:
            cover[(b, a)] = float(r["second_covered"])
            identity[(b, a)] = identity[(a, b)]
    row_names = sorted({a for a, _ in cover})
    column_names = sorted({b for _, b in cover})
    if symmetric:
        row_names = column_names = sorted(set(row_names) | set(column_names))
    cell, label_width, top = 56, max([len(n) for n in row_names] + [4]) * 7 + 12, 40
    label_height = max([len(n) for n in column_names] + [4]) * 7 + 12
    panel = cell * len(column_names)
    width = label_width + 2 * panel + 60
    height = top + label_height + cell * len(row_names) + 20
    known = [v for v in identity.values() if v is not None]
    id_low = min(known + [100.0])
    id_low = min(id_low, 100.0 - 1e-9)
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="11">',
        f'<rect width="{width}" height="{height}" fill="white"/>',
    ]
    for index, (title, values, low, high, text) in enumerate(
        [
            ("fraction of the row genome covered", cover, 0.0, 1.0, lambda v: f"{v:.2f}"),
            (f"identity (%), {id_low:.1f} to 100", identity, id_low, 100.0, lambda v: f"{v:.1f}"),
        ]
    ):
        x0 = label_width + index * (panel + 40)
        y0 = top + label_height
        parts.append(f'<text x="{x0}" y="{top - 20}" font-size="13">{html.escape(title)}</text>')
        for j, name in enumerate(column_names):
            x = x0 + j * cell + cell // 2
            parts.append(
                f'<text x="{x}" y="{y0 - 6}" transform="rotate(-90 {x} {y0 - 6})">{html.escape(name)}</text>'
            )
        for i, row in enumerate(row_names):
            y = y0 + i * cell
            if index == 0:
                parts.append(f'<text x="{label_width - 6}" y="{y + cell // 2 + 4}" text-anchor="end">'
                             f'{html.escape(row)}</text>')
            for j, column in enumerate(column_names):
                x = x0 + j * cell
                value = values.get((row, column))
                fill = "#eeeeee" if value is None else colour(value, low, high)
                parts.append(f'<rect x="{x}" y="{y}" width="{cell}" height="{cell}" fill="{fill}" stroke="#999999">'
                             f'<title>{html.escape(row)} / {html.escape(column)}</title></rect>')
                if value is not None:
                    # Dark cells get white figures.
                    ink = "white" if (value - low) > 0.6 * (high - low) else "black"
                    parts.append(f'<text x="{x + cell // 2}" y="{y + cell // 2 + 4}" text-anchor="middle" '
                                 f'fill="{ink}">{text(value)}</text>')
    parts.append("</svg>\n")
    with open(output, "w") as out:
        out.write("\n".join(parts))
