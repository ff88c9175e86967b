"""Letters, substitutions and FASTA writing shared by the seeded generators of bench/."""

LETTERS = "ACGT"
TRANSITION = {"A": "G", "G": "A", "C": "T", "T": "C"}
TRANSVERSIONS = {"A": "CT", "G": "CT", "C": "AG", "T": "AG"}
COMPLEMENT = str.maketrans("ACGT", "TGCA")


def random_letters(rng, length):
    return "".join(rng.choices(LETTERS, k=length))


def substitute(rng, letter):
    """Another letter for `letter`: a transition two times in three, else one of the two
    transversions, so that transitions are twice as frequent as transversions."""
    return TRANSITION[letter] if rng.random() < 2 / 3 else rng.choice(TRANSVERSIONS[letter])


def reverse_complement(letters):
    return letters.translate(COMPLEMENT)[::-1]


def write_fasta(path, records):
    """Writes (name, letters) records in lines of 80 letters."""
    with open(path, "w") as out:
        for name, letters in records:
            out.write(f">{name}\n")
            for begin in range(0, len(letters), 80):
                out.write(letters[begin:begin + 80] + "\n")
