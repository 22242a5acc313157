#!/usr/bin/env python3
"""Decimal reference for the database number tests.

Writes a table of cases to standard output, one per line:

    op  arg1  arg2  int  lo  hi

arg1 and arg2 are numbers in the stored format as hex (or "-" when absent),
int an integer argument (places, digits, power; "-" when absent), and lo and
hi the numbers the result must lie between (inclusive, compared as numbers;
equal for an exact result). Special lines:

    text  hexarg  -  -  <text>    the text lnxcpn must read as hexarg
    nur8  hexarg  -  -  <repr>    the double lnxnur must give (within 2 ulp)
    ren8  <repr>  -  -  hexres    the number lnxren must give
    print hexarg  -  width <text> the text lnxnuc must print

Everything here is computed with exact decimal arithmetic (Python's decimal
module) and the storage format is encoded independently of the library:
values c1*100^E + c2*100^(E-1) + ... with at most 20 base-100 digits,
exponent byte 193 + E (positive) or 62 - E (negative), digit bytes d + 1 or
101 - d, and the byte 102 after a negative number shorter than 21 bytes.

Usage: number_reference.py [seed]
"""

import random
import sys
from decimal import (Context, Decimal, localcontext, setcontext, ROUND_DOWN, ROUND_HALF_UP,
                     ROUND_FLOOR, ROUND_CEILING)

PREC = 120          # working precision for exact and reference values
INF = "inf"         # positive infinity
NINF = "-inf"       # negative infinity
MAX_EXP = 62
MIN_EXP = -65
SMALLEST = Decimal("1e-130")
TOO_BIG = Decimal("1e126")


CONTEXT = Context(prec=PREC, Emax=999999, Emin=-999999)
setcontext(CONTEXT)


def ctx():
    """The working context (also the default one of this script)."""
    return localcontext(CONTEXT)


# ---------------------------------------------------------------------------
# The storage format.

def base100_exponent(v):
    """E with 100^E <= |v| < 100^(E+1)."""
    return Decimal(abs(v)).adjusted() // 2


def round20(v):
    """v rounded half away from zero to 20 base-100 digits, with the range
    rules: below 1e-130 in magnitude (before rounding) zero, 1e126 or more
    (after rounding) infinity."""
    if v in (INF, NINF):
        return v
    with ctx():
        if v == 0 or abs(v) < SMALLEST:
            return Decimal(0)
        e = base100_exponent(v)
        r = v.quantize(Decimal(1).scaleb(2 * (e - 19)), rounding=ROUND_HALF_UP)
        if abs(r) >= TOO_BIG:
            return INF if v > 0 else NINF
        return r


def encode(v):
    """Hex of a value that the format holds exactly (or an infinity)."""
    if v == INF:
        return "FF65"
    if v == NINF:
        return "00"
    with ctx():
        if v == 0:
            return "80"
        neg = v < 0
        a = abs(v)
        e = base100_exponent(a)
        m = a.scaleb(-2 * (e - 19))
        assert m == m.to_integral_value(), v
        assert MIN_EXP <= e <= MAX_EXP, v
        m = int(m)
        digits = []
        for _ in range(20):
            digits.append(m % 100)
            m //= 100
        digits.reverse()
        while digits[-1] == 0:
            digits.pop()
    if neg:
        out = [62 - e] + [101 - d for d in digits]
        if len(out) <= 20:
            out.append(102)
    else:
        out = [193 + e] + [d + 1 for d in digits]
    return "".join("%02X" % b for b in out)


def encode_down(v):
    """Encoding of the largest format value not above v."""
    return encode(round_dir(v, ROUND_FLOOR))


def encode_up(v):
    return encode(round_dir(v, ROUND_CEILING))


def round_dir(v, mode):
    with ctx():
        if v >= TOO_BIG:
            return INF
        if v <= -TOO_BIG:
            return NINF
        if abs(v) < SMALLEST:
            if v > 0 and mode == ROUND_CEILING:
                return SMALLEST
            if v < 0 and mode == ROUND_FLOOR:
                return -SMALLEST
            return Decimal(0)
        e = base100_exponent(v)
        r = v.quantize(Decimal(1).scaleb(2 * (e - 19)), rounding=mode)
        if r >= TOO_BIG:
            return INF
        if r <= -TOO_BIG:
            return NINF
        return r


def random_number(rng, max_digits=20, emin=MIN_EXP, emax=MAX_EXP):
    """A random finite non-zero format value."""
    n = rng.randint(1, max_digits)
    digits = [rng.randint(1, 99)] + [rng.randint(0, 99) for _ in range(n - 1)]
    if n > 1 and digits[-1] == 0:
        digits[-1] = rng.randint(1, 99)
    e = rng.randint(emin, emax)
    with ctx():
        m = Decimal(0)
        for d in digits:
            m = m * 100 + d
        v = m.scaleb(2 * (e - n + 1))
        return -v if rng.random() < 0.5 else v


# ---------------------------------------------------------------------------
# Operations with the format's documented rules.

def is_inf(v):
    return v in (INF, NINF)


def neg(v):
    if v == INF:
        return NINF
    if v == NINF:
        return INF
    with ctx():
        return -v


def add(x, y):
    if is_inf(x):
        return x
    if is_inf(y):
        return y
    with ctx():
        if x == 0:
            return y
        if y == 0:
            return x
        ex, ey = base100_exponent(x), base100_exponent(y)
        # Operands more than 20 base-100 places apart are not added.
        if ey - ex > 20:
            return y
        if ex - ey > 20:
            return x
        return round20(x + y)


def sub(x, y):
    if x == INF and y == INF:
        return Decimal(0)
    if is_inf(x):
        return x
    return add(x, neg(y))


def mul(x, y):
    with ctx():
        if (not is_inf(x) and x == 0) or (not is_inf(y) and y == 0):
            return Decimal(0)
        if is_inf(x) or is_inf(y):
            sx = 1 if x == INF or (not is_inf(x) and x > 0) else -1
            sy = 1 if y == INF or (not is_inf(y) and y > 0) else -1
            return INF if sx * sy > 0 else NINF
        return round20(x * y)


def div(x, y):
    with ctx():
        if not is_inf(y) and y == 0:
            return NINF if (x == NINF or (not is_inf(x) and x < 0)) else INF
        if not is_inf(x) and x == 0:
            return Decimal(0)
        if is_inf(x):
            sy = 1 if y == INF or (not is_inf(y) and y > 0) else -1
            sx = 1 if x == INF else -1
            return INF if sx * sy > 0 else NINF
        if is_inf(y):
            return Decimal(0)
        # Sixty digits truncated: the digits that decide the rounding are exact.
        with localcontext(Context(prec=60, rounding=ROUND_DOWN, Emax=999999, Emin=-999999)):
            q = x / y
        return round20(q)


def trunc0(v):
    if is_inf(v):
        return v
    with ctx():
        return v.quantize(Decimal(1), rounding=ROUND_DOWN) if v != 0 else v


def mod(x, y):
    q = trunc0(div(x, y))
    return sub(x, mul(y, q))


def power(x, n):
    base = x
    if n < 0:
        base = div(Decimal(1), x)
        n = -n
    r = Decimal(1)
    while n > 0:
        if n & 1:
            r = mul(r, base)
        if n > 1:
            base = mul(base, base)
        n >>= 1
    return r


def places_round(v, places, mode):
    with ctx():
        if v == 0:
            return v
        r = v.quantize(Decimal(1).scaleb(-places), rounding=mode)
        if abs(r) >= TOO_BIG:
            return INF if v > 0 else NINF
        return r + 0


def significant_round(v, n):
    with ctx():
        if v == 0 or n < 0:
            return Decimal(0)
        r = v.quantize(Decimal(1).scaleb(v.adjusted() - n + 1), rounding=ROUND_HALF_UP)
        if abs(r) >= TOO_BIG:
            return INF if v > 0 else NINF
        return r + 0


# ---------------------------------------------------------------------------
# Mathematical functions, computed with guard digits.

def pi():
    # Machin: pi = 16 atan(1/5) - 4 atan(1/239)
    with ctx():
        return 16 * atan_small(Decimal(1) / 5) - 4 * atan_small(Decimal(1) / 239)


def atan_small(x):
    with ctx():
        total, term, k, x2 = Decimal(0), x, 1, x * x
        while term != 0 and abs(term) > Decimal("1e-110"):
            total += term / k if (k // 2) % 2 == 0 else -term / k
            term *= x2
            k += 2
        return total


def atan(x):
    with ctx():
        # Halve the argument until it is small, then use the series.
        halvings = 0
        while abs(x) > Decimal("0.1"):
            x = x / (1 + (1 + x * x).sqrt())
            halvings += 1
        return atan_small(x) * (2 ** halvings)


def sin_cos(x):
    with ctx():
        p2 = 2 * PI
        y = x - p2 * (x / p2).to_integral_value(rounding=ROUND_FLOOR)
        s, c = Decimal(0), Decimal(0)
        term, k = Decimal(1), 0
        while True:
            if k % 4 == 0:
                c += term
            elif k % 4 == 1:
                s += term
            elif k % 4 == 2:
                c -= term
            else:
                s -= term
            k += 1
            term = term * y / k
            if k > 10 and abs(term) < Decimal("1e-100"):
                break
        return s, c


PI = pi()


def ref_sqrt(x):
    with ctx():
        return x.sqrt()


def ref_exp(x):
    with ctx():
        return x.exp()


def ref_ln(x):
    with ctx():
        return x.ln()


def ulp(v):
    """One unit of the 20th base-100 digit of v."""
    with ctx():
        return Decimal(1).scaleb(2 * (base100_exponent(v) - 19))


# ---------------------------------------------------------------------------
# Case generation.

def line(op, a="-", b="-", n="-", lo="-", hi="-"):
    return "%s %s %s %s %s %s" % (op, a, b, n, lo, hi)


def exact(op, a, b, n, result):
    r = encode(result)
    return line(op, a, b, n, r, r)


def within(op, a, b, n, ref, tol):
    with ctx():
        return line(op, a, b, n, encode_down(ref - tol), encode_up(ref + tol))


def operand_pair(rng, close):
    x = random_number(rng)
    if close:
        # Exponents near each other so that the digits overlap.
        e = base100_exponent(x) + rng.randint(-21, 21)
        e = max(MIN_EXP, min(MAX_EXP, e))
        y = random_number(rng, emin=e, emax=e)
    else:
        y = random_number(rng)
    return x, y


def arithmetic_cases(rng, count):
    out = []
    specials = [Decimal(0), INF, NINF, Decimal(1), Decimal(-1),
                Decimal("9.9999999999999999999999999999999999999e125"), SMALLEST]
    for i in range(count):
        x, y = operand_pair(rng, close=i % 4 != 0)
        if i % 50 == 0:
            x = rng.choice(specials)
        if i % 50 == 25:
            y = rng.choice(specials)
        ax, ay = encode(x), encode(y)
        out.append(exact("add", ax, ay, "-", add(x, y)))
        out.append(exact("sub", ax, ay, "-", sub(x, y)))
        # Products and quotients mostly inside the range.
        mx, my = x, y
        if not is_inf(x) and not is_inf(y) and x != 0 and y != 0 and i % 5 != 0:
            my = random_number(rng, emin=max(MIN_EXP, -30 - base100_exponent(x) // 2),
                               emax=min(MAX_EXP, 30 - base100_exponent(x) // 2))
        am, bm = encode(mx), encode(my)
        out.append(exact("mul", am, bm, "-", mul(mx, my)))
        out.append(exact("div", am, bm, "-", div(mx, my)))
    return out


def reshape_cases(rng, count):
    out = []
    for _ in range(count):
        x = random_number(rng)
        e = base100_exponent(x)
        places = rng.randint(-2 * e - 6, -2 * e + 42)
        ax = encode(x)
        out.append(exact("rou", ax, "-", places, places_round(x, places, ROUND_HALF_UP)))
        out.append(exact("tru", ax, "-", places, places_round(x, places, ROUND_DOWN)))
        n = rng.randint(-1, 41)
        out.append(exact("fpr", ax, "-", n, significant_round(x, n)))
    return out


def modpow_cases(rng, count):
    out = []
    for _ in range(count):
        x = random_number(rng, emin=-10, emax=20)
        y = random_number(rng, emin=-10, emax=10)
        out.append(exact("mod", encode(x), encode(y), "-", mod(x, y)))
        b = random_number(rng, max_digits=rng.choice([1, 3, 20]), emin=-3, emax=3)
        n = rng.randint(-60, 60)
        out.append(exact("pow", encode(b), "-", n, power(b, n)))
    return out


def math_cases(rng, count):
    out = []
    r38 = Decimal("1e-38")
    for _ in range(count):
        # Square root: correctly rounded within one unit of the last digit.
        x = abs(random_number(rng))
        out.append(within("sqr", encode(x), "-", "-", ref_sqrt(x), ulp(ref_sqrt(x))))

        # Exponential over the whole finite range of results.
        with ctx():
            x = round20(Decimal(rng.uniform(-295, 289)) + random_number(rng, emax=-1))
            ref = ref_exp(x)
            tol = abs(ref) * r38 * 2 * (5 + abs(x))
        out.append(within("exp", encode(x), "-", "-", ref, tol))

        # Natural logarithm of any positive value.
        x = abs(random_number(rng))
        with ctx():
            ref = ref_ln(x)
            tol = abs(ref) * r38 + r38 * (1 + abs(base100_exponent(x)))
        out.append(within("ln", encode(x), "-", "-", ref, tol))

        # Logarithm to a base.
        b = abs(random_number(rng, emin=-5, emax=5))
        if b == 1:
            b = Decimal(2)
        with ctx():
            ref = ref_ln(x) / ref_ln(b)
            tol = abs(ref) * r38 * 10 * (2 + abs(base100_exponent(x)) + abs(base100_exponent(b)))
            tol += r38
        out.append(within("log", encode(b), encode(x), "-", ref, tol))

        # Circular functions, arguments up to 10^4.
        x = random_number(rng, emin=-6, emax=1)
        with ctx():
            s, c = sin_cos(x)
            arg = r38 * 3 * (1 + abs(x))  # error of the reduced argument
            out.append(within("sin", encode(x), "-", "-", s, arg + r38))
            out.append(within("cos", encode(x), "-", "-", c, arg + r38))
            if c != 0:
                t = s / c
                tol = (arg + r38) * (1 + t * t) + abs(t) * r38 * 4
                out.append(within("tan", encode(x), "-", "-", t, tol))

        # Hyperbolic functions up to where they overflow.
        x = random_number(rng, emin=-6, emax=0)
        with ctx():
            if abs(x) < 280:
                ex, emx = ref_exp(x), ref_exp(-x)
                terms = 40 + 3 * abs(x)  # series terms, each sum rounded
                tol_rel = r38 * terms
                sh, ch = (ex - emx) / 2, (ex + emx) / 2
                out.append(within("sinh", encode(x), "-", "-", sh, abs(sh) * tol_rel))
                out.append(within("cosh", encode(x), "-", "-", ch, ch * tol_rel))
                th = sh / ch
                out.append(within("tanh", encode(x), "-", "-", th, abs(th) * tol_rel * 2 + r38))

        # Inverse functions: Newton's method stops once a correction is
        # 15 base-100 places below the angle, so the angle is good to 1e-30
        # of itself.
        x = random_number(rng, emin=-12, emax=-1)
        with ctx():
            if abs(x) <= 1:
                at = atan(x / (1 - x * x).sqrt()) if abs(x) < 1 else (PI / 2 if x > 0 else -PI / 2)
                tol = abs(at) * Decimal("1e-30") + r38 * 10
                out.append(within("asin", encode(x), "-", "-", at, tol))
                ac = PI / 2 - at
                out.append(within("acos", encode(x), "-", "-", ac, abs(at) * Decimal("1e-30") + r38 * 10))
        x = random_number(rng)
        with ctx():
            at = atan(x)
            out.append(within("atan", encode(x), "-", "-", at, abs(at) * Decimal("1e-30") + r38 * 10))
        y = random_number(rng, emin=-10, emax=10)
        x = random_number(rng, emin=-10, emax=10)
        with ctx():
            base = atan(y / x)
            at2 = base if x > 0 else (base + PI if y >= 0 else base - PI)
            out.append(within("atn2", encode(y), encode(x), "-", at2, abs(at2) * Decimal("1e-30") + r38 * 10))

        # General power of a positive base.
        b = abs(random_number(rng, emin=-3, emax=3))
        yv = random_number(rng, max_digits=3, emin=-2, emax=0)
        with ctx():
            lnb = ref_ln(b)
            p = yv * lnb
            if abs(p) < 280:
                ref = ref_exp(p)
                tol = abs(ref) * (r38 * 2 * (5 + abs(p)) + abs(yv) * r38 * (2 + abs(base100_exponent(b))))
                out.append(within("bex", encode(b), encode(yv), "-", ref, tol))
    return out


def conversion_cases(rng, count):
    out = []
    for _ in range(count):
        # Text to number: round half up to the format.
        sign = rng.choice(["", "-", "+"])
        whole = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 45)))
        frac = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 45)))
        text = sign + whole
        if frac or not whole:
            text += "." + frac
        if not whole and not frac:
            text += "5"
        if rng.random() < 0.5:
            text += "e%d" % rng.randint(-170, 150)
        with ctx():
            value = round20(Decimal(text))
        out.append(line("text", encode(value), "-", "-", text))

        # Number to double: fifteen significant digits, then the nearest double.
        x = random_number(rng)
        with ctx():
            fifteen = significant_round(x, 15)
        out.append(line("nur8", encode(x), "-", "-", repr(float(fifteen))))

        # Double to number: "%.14e", then the text conversion.
        d = rng.uniform(-1, 1) * 10 ** rng.randint(-140, 140)
        with ctx():
            expected = round20(Decimal("%.14e" % d))
        out.append(line("ren8", repr(d), "-", "-", encode(expected)))

        # Number to text in a wide field: plain fixed notation.
        x = random_number(rng, emin=-2, emax=15)
        with ctx():
            plain = format(x.normalize(), "f")
            if plain.startswith("0."):
                plain = plain[1:]
            elif plain.startswith("-0."):
                plain = "-" + plain[2:]
        out.append(line("print", encode(x), "-", 45, plain))

        # Integers both ways.
        v = rng.randint(-2 ** 63, 2 ** 63 - 1)
        out.append(line("min8", str(v), "-", "-", encode(Decimal(v))))
        x = random_number(rng, emin=-1, emax=10)
        with ctx():
            t = int(x.to_integral_value(rounding=ROUND_DOWN))
            if -(2 ** 63 - 1) <= t <= 2 ** 63 - 1:
                result = 2 if (t == 0 and x != 0) else 0
                stored = t
            else:
                result = 1
                stored = 2 ** 63 - 1 if x > 0 else -2 ** 63
        out.append(line("sni8", encode(x), "-", "-", "%d:%d" % (result, stored)))
    return out


def main():
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 20240601
    rng = random.Random(seed)
    lines = []
    lines += arithmetic_cases(rng, 3000)
    lines += reshape_cases(rng, 600)
    lines += modpow_cases(rng, 300)
    lines += conversion_cases(rng, 400)
    lines += math_cases(rng, 150)
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
