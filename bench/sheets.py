# The sheets the benchmarks run on, the same bytes on every run: a uniform
# one of short plain records, a varied one of the records users write, and
# one of 200-character records.
import random


def uniform_line(rng):
    names = ["ROSSI", "BIANCHI", "VERDI", "NERI", "GIALLI", "BRUNO", "MORO", "RUSSO"]
    return b"%s%d,%s,%d.5" % (rng.choice(names).encode(), rng.randrange(1000),
                              rng.choice("PLDCA").encode(), rng.randrange(10))

# Code page 437: \x82 e acute, \x8a e grave, \x85 a grave, \x95 o grave,
# \x97 u grave, \x8d i grave.
FIRST = [b"Mario", b"Luca", b"Nicol\x95", b"Jos\x82", b"Andrea", b"Niccol\x95", b"Gabriele"]
LAST = [b"De Rossi", b"Bianchi", b"Verdi", b"Fabbr\x8d", b"Cant\x97", b"Pel\x82", b"Russo",
        b"Di Natale", b"Mor\x85", b"Esposito"]
ROLES = [b" portiere", b"libero", b" difensore", b"difensore ", b"centrocampista ",
         b" centrocampista", b"attaccante", b" attaccante ", b"D", b" c", b"A"]
LEVELS = [b"5 punti", b"&H1F", b"&O17", b"1E1", b"-3", b"6.5", b"7%", b"6#", b"12",
          b"25E-1", b" 4.5", b"8", b"3 D0", b"10 (capitano)"]
KEYWORDS = [b".MAS", b".mas", b".TFG", b".CAT,A,2", b".PGP,C,3", b".D,D,1", b".pgp, d ,1.5"]

def varied_line(rng):
    roll = rng.random()
    if roll < 0.02:
        return b""
    if roll < 0.06:
        return rng.choice(KEYWORDS)
    return b"%s %s,%s,%s" % (rng.choice(LAST), rng.choice(FIRST), rng.choice(ROLES),
                             rng.choice(LEVELS))

def long_line(rng):
    name = b" ".join(rng.choice(LAST) + b" " + rng.choice(FIRST) for _ in range(12))
    return b"%s,%s,%d" % (name[:190].ljust(190), rng.choice("PLDCA").encode(), rng.randrange(10))

def make_sheet(path, size, make_line):
    """Writes lines of make_line, each with CR LF, to path until it holds size bytes."""
    rng = random.Random(1)
    with open(path, "wb") as sheet:
        written = 0
        while written < size:
            block = b"".join(make_line(rng) + b"\r\n" for _ in range(1000))
            sheet.write(block)
            written += len(block)
