#!/usr/bin/env python3
"""Produce the linguistic sorts under data/nls/sorts from the ISO 14651
common template table that glibc's locale sources ship
(/usr/share/i18n/locales/iso14651_t1_common, Debian package `locales`), with
the tailorings of glibc's locales applied. Run once by hand; the results are
committed and the build never runs this script.

    python3 data/nls/scripts/make_sorts.py data/nls

The table weighs every character on four levels (letter, accent, case,
position) with weights of up to 16 bits. A sort object holds at most two
levels of one-byte weights, so each sort is folded into that form:

- Primary weights (1-255) are buckets over the table's letter order. Every
  letter of the languages the single-byte sets serve (the "important"
  letters; which scripts count is set per sort) and every digit gets a bucket
  of its own; the other letters of a script join the bucket before them, as
  variants of it. A two-level sort ranks the members of a bucket by their
  letter, then accent (and, if the sort says so, case) weights into
  secondary weights 1-255, so that no two letters of a bucket weigh alike.
- Punctuation, symbols and blanks, which the table only tells apart on the
  fourth level, weigh on the first level in the table's order in two-level
  sorts (so "a-b" and "ab" differ) and are ignored in one-level sorts.
- Ideographs, Hangul syllables and other characters the table weighs by
  their code points take the buckets that are left, a group of code-point
  pages each, and weigh within it by the low byte of the code point: the
  pages of a group share their key pages, which keeps the object within its
  size. Characters of one group with the same low byte weigh the same, and
  so do the low bytes 00 and 01 (secondary weights run from 1).
- Unassigned and private-use code points weigh last, by their low byte.
- Two-element letters of the important scripts (ß, æ, œ, ĳ ...) become
  expansions; other characters of several elements weigh as one element
  after their first letter.

Each sort is written as a source (sorts/NAME.txt) and an order file
(sorts/NAME_order.txt) in the syntax that tools/lxgen reads.
"""
import os
import re
import sys
import unicodedata

LOCALES = '/usr/share/i18n/locales'
COMMON = os.path.join(LOCALES, 'iso14651_t1_common')
TOKEN = re.compile(r'<[^>]+>')

# The single-byte sets whose letters are the important ones (Python's codecs
# carry the same tables as the system iconv for these).
REPERTOIRE_CODECS = ['iso8859_%d' % i for i in (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16)] + \
    ['cp125%d' % i for i in range(9)] + ['koi8_r']

# Scripts by the first letter of their letters' code points.
SCRIPTS = {
    'latin': [(0x0000, 0x024F), (0x1E00, 0x1EFF)],
    'greek': [(0x0370, 0x03FF), (0x1F00, 0x1FFF)],
    'cyrillic': [(0x0400, 0x052F)],
    'hebrew': [(0x0590, 0x05FF)],
    'arabic': [(0x0600, 0x06FF)],
    'thai': [(0x0E00, 0x0E7F)],
}
EUROPEAN = ('latin', 'greek', 'cyrillic')
ALL_SCRIPTS = tuple(SCRIPTS)

# id, name, tailoring locale (None: the table as it stands), levels, case
# on the secondary level, scripts whose letters are important, expansions
# keep the first part's own weights, contractions, special case mappings.
SORTS = (
    dict(id=1, name='WEST_EUROPEAN', locale=None, levels=2, case=False, scripts=EUROPEAN,
         own_expansions=False,
         comment='Western European: letters first, accents second; upper and lower case\n'
                 '# weigh the same. Punctuation and symbols weigh as characters.'),
    dict(id=2, name='GERMAN', locale=None, levels=1, case=False, scripts=EUROPEAN,
         own_expansions=False, upper=['ß=SS'],
         comment='German: one level; umlauts weigh as their base letters, ß as ss, which\n'
                 '# it also upper-cases to. Punctuation is ignored.'),
    dict(id=3, name='SPANISH_TRADITIONAL', locale='es_ES', levels=1, case=False, scripts=EUROPEAN,
         own_expansions=False, contractions=[('ch', 'c'), ('Ch', 'c'), ('CH', 'c'),
                                             ('ll', 'l'), ('Ll', 'l'), ('LL', 'l')],
         comment='Traditional Spanish: one level; ch and ll are letters of their own\n'
                 '# (after c and l), ñ follows n. Punctuation is ignored.'),
    dict(id=4, name='DUTCH', locale=None, levels=1, case=False, scripts=EUROPEAN,
         own_expansions=False, upper=['IJ=Ĳ'], lower=['ĳ=ij'],
         comment='Dutch: one level; the digraph ij upper-cases to the ligature Ĳ, and the\n'
                 '# ligature ĳ lower-cases to the two letters. Punctuation is ignored.'),
    dict(id=9, name='MULTILINGUAL', locale=None, levels=2, case=True,
         scripts=EUROPEAN + ('hebrew', 'arabic'),
         own_expansions=True,
         comment='The ISO 14651 order of every script: letters first, then accents and\n'
                 '# case (lower case first).'),
    dict(id=10, name='FRENCH', locale='fr_FR', levels=2, case=True, scripts=EUROPEAN,
         own_expansions=True,
         comment='French (France): letters, then accents and case; the first accent\n'
                 '# difference decides (the Canadian French sort weighs the last first).'),
    dict(id=11, name='SPANISH', locale='es_ES', levels=2, case=True, scripts=EUROPEAN,
         own_expansions=True,
         comment='Modern Spanish: ñ is a letter after n; ch and ll are two letters.'),
    dict(id=12, name='SWEDISH', locale='sv_SE', levels=2, case=True, scripts=EUROPEAN,
         own_expansions=True,
         comment='Swedish: å, ä and ö are letters after z; w weighs as a variant of v.'),
    dict(id=13, name='DANISH', locale='da_DK', levels=2, case=True, scripts=EUROPEAN,
         own_expansions=True, contractions=[('aa', None), ('Aa', None), ('AA', None)],
         comment='Danish: æ, ø and å are letters after z, aa weighs as å, upper case\n'
                 '# first.'),
    dict(id=14, name='NORWEGIAN', locale='nb_NO', levels=2, case=True, scripts=EUROPEAN,
         own_expansions=True, contractions=[('aa', None), ('Aa', None), ('AA', None)],
         comment='Norwegian: æ, ø and å are letters after z, aa weighs as å.'),
    dict(id=15, name='FINNISH', locale='fi_FI', levels=2, case=True, scripts=EUROPEAN,
         own_expansions=True,
         comment='Finnish: å, ä and ö are letters after z.'),
    dict(id=16, name='TURKISH', locale='tr_TR', levels=2, case=True, scripts=EUROPEAN,
         own_expansions=True,
         comment='Turkish: ç, ğ, ı, ö, ş and ü are letters of their own.'),
)


class Table:
    """The common template table with a locale's tailoring applied."""

    def __init__(self):
        self.symbols = []          # weight symbols, lowest first
        self.chars = {}            # code point or element name -> (L1, L2, L3)
        self.position = {}         # code point -> position in the table
        self.section = {}          # code point -> the table's section (script) of it
        self.elements = {}         # contraction name -> its characters
        self._read_common()

    def _read_common(self):
        in_order = False
        seen = set()
        with open(COMMON, encoding='utf-8') as f:
            for line in f:
                line = line.split('%')[0].strip()
                if not line:
                    continue
                if line.startswith('order_start'):
                    in_order = True
                    section = line.split()[1].split(';')[0]
                    continue
                if line.startswith('order_end'):
                    in_order = False
                    continue
                words = line.split(None, 1)
                if not words[0].startswith('<'):
                    continue
                if len(words) == 1:
                    if not in_order and words[0] not in seen:
                        seen.add(words[0])
                        self.symbols.append(words[0])
                    continue
                m = re.fullmatch(r'<U([0-9A-F]{4,8})>', words[0])
                if not m or not in_order:
                    continue
                cp = int(m.group(1), 16)
                if cp > 0xFFFF:
                    continue
                self.chars[cp] = self._weights(words[1])
                self.position[cp] = len(self.position)
                self.section[cp] = section

    @staticmethod
    def _weights(text):
        levels = []
        for w in text.split(';')[:3]:
            w = w.strip().strip('"')
            levels.append(() if w == 'IGNORE' else tuple(TOKEN.findall(w)))
        return tuple(levels)

    def tailor(self, locale):
        """Applies the LC_COLLATE section of a glibc locale source."""
        with open(os.path.join(LOCALES, locale), encoding='utf-8') as f:
            text = f.read()
        section = text[text.index('\nLC_COLLATE'):text.index('\nEND LC_COLLATE')]
        anchor = None
        for line in section.split('\n'):
            line = line.split('%')[0].strip()
            if not line:
                continue
            words = line.split(None, 1)
            if words[0] == 'reorder-after':
                anchor = words[1].strip()
            elif words[0] == 'reorder-end':
                anchor = None
            elif words[0] == 'collating-element':
                m = re.match(r'(<[^>]+>)\s+from\s+"(.*)"', words[1])
                chars = ''.join(chr(int(u, 16)) if len(u) > 1 else u
                                for u in re.findall(r'<U([0-9A-F]+)>|(.)', m.group(2)) for u in u if u)
                self.elements[m.group(1)] = chars
            elif words[0].startswith('<') and len(words) == 1 and anchor:
                if words[0] in self.symbols:
                    self.symbols.remove(words[0])
                self.symbols.insert(self.symbols.index(anchor) + 1, words[0])
                anchor = words[0]
            elif words[0].startswith('<') and len(words) == 2:
                m = re.fullmatch(r'<U([0-9A-F]{4})>', words[0])
                key = int(m.group(1), 16) if m else words[0]
                self.chars[key] = self._weights(words[1])


def implicit(cp):
    """The table's implicit first-level weight of a code point it lists not."""
    if 0x4E00 <= cp <= 0x9FD5 or cp in (0xFA0E, 0xFA0F, 0xFA11, 0xFA13, 0xFA14, 0xFA1F, 0xFA21,
                                        0xFA23, 0xFA24, 0xFA27, 0xFA28, 0xFA29):
        return 0
    if 0x3400 <= cp <= 0x4DB5:
        return 1
    return 2


def repertoire():
    chars = set()
    for codec in REPERTOIRE_CODECS:
        for b in range(256):
            try:
                chars.add(ord(bytes([b]).decode(codec)))
            except UnicodeDecodeError:
                pass
    return chars


def script_of(cp):
    for name, ranges in SCRIPTS.items():
        if any(lo <= cp <= hi for lo, hi in ranges):
            return name
    return None


def printable_ignorable(cp):
    """Punctuation, symbols and blanks, which two-level sorts weigh."""
    cat = unicodedata.category(chr(cp))
    return cat[0] in 'PS' or cat == 'Zs'


def token(e):
    """An element of the order file: the character, or U+XXXX."""
    if isinstance(e, str):
        return e
    c = chr(e)
    if unicodedata.category(c)[0] in 'LNPS' and c not in '/#"' and not unicodedata.combining(c):
        if not (0xFF00 <= e <= 0xFFEF or unicodedata.east_asian_width(c) in 'WF' and e > 0x3000):
            return c
    return f'U+{e:04X}'


class Sort:
    def __init__(self, spec, repertoire_chars):
        self.spec = spec
        table = Table()
        if spec['locale']:
            table.tailor(spec['locale'])
        self.table = table
        self.ordinal = {s: i for i, s in enumerate(table.symbols)}
        self.important_chars = {cp for cp in repertoire_chars if script_of(cp) in spec['scripts']} | \
            set(range(0x30, 0x3A))
        self.contractions = spec.get('contractions', [])

    def key(self, weights):
        l1, l2, l3 = ([self.ordinal[s] for s in level] for level in weights)
        return tuple(l1), tuple(l2), tuple(l3) if self.spec['case'] else ()

    def build(self):
        spec, table = self.spec, self.table
        near, far, last, variable = [], [], [], []
        expansions = []
        for cp in range(0x10000):
            if 0xD800 <= cp < 0xE000:
                continue
            cat = unicodedata.category(chr(cp))
            if cp not in table.chars:
                if cat in ('Cn', 'Co') or implicit(cp) == 2 and not (0xAC00 <= cp <= 0xD7A3 or 0xA000 <= cp <= 0xA4CF):
                    last.append(cp)
                else:
                    far.append(cp)
                continue
            weights = table.chars[cp]
            if not weights[0]:
                if spec['levels'] == 2 and printable_ignorable(cp) and cat != 'Mn':
                    variable.append(cp)
                continue
            first = weights[0][0]
            if first.startswith('<R'):
                # Compatibility ideographs weigh as the ideographs they stand for.
                far.append(cp)
                continue
            key = self.key(weights)
            if len(key[0]) == 2 and cp in self.important_chars and script_of(cp) in ('latin', 'greek', 'cyrillic'):
                expansions.append(cp)
            near.append((key, cp))
        # Contractions: two characters weighing as one element, either as a
        # letter of its own right after another (`like`), or as the
        # tailoring's collating element of those characters.
        for text, like in self.contractions:
            if like:
                letter = self.key(table.chars[ord(like)])[0]
                first = self.key(table.chars[ord(text[0])])
                near.append((((letter[0], 1 << 30),) + first[1:], text))
            else:
                element = next(n for n, chars in table.elements.items() if chars == text)
                near.append((self.key(table.chars[element]), text))
        return self._buckets(near, far, last, variable, expansions)

    def _buckets(self, near, far, last, variable, expansions):
        spec = self.spec
        two = spec['levels'] == 2
        near.sort(key=lambda e: (e[0], self.table.position.get(e[1], 0) if isinstance(e[1], int) else 0))
        expansion_set = set(expansions)
        # Buckets of the near elements: (members as (key, element), is letter bucket)
        buckets = []
        if variable:
            run = []
            for cp in sorted(variable, key=lambda c: self.table.position[c]):
                if two and len(run) == 255:
                    buckets.append(run)
                    run = []
                run.append((((), (self.table.position[cp],), ()), cp))
            buckets.append(run)
        important_keys = {self.key(self.table.chars[cp])[0] for cp in self.important_chars
                          if cp in self.table.chars and self.table.chars[cp][0]}
        current, current_script, current_l1 = None, None, None
        first_bucket_of = {}
        for key, e in near:
            l1 = key[0]
            if isinstance(e, int) and e in expansion_set and l1[:1] in first_bucket_of:
                first_bucket_of[l1[:1]].append((key, e))
                continue
            cp = e if isinstance(e, int) else ord(e[0])
            script = self.table.section.get(cp)
            new = current is None or (l1 in important_keys or (not isinstance(e, int))) and l1 != current_l1 \
                or script != current_script and l1 != current_l1
            if not new and two and l1 != current_l1:
                ranks = len({k for k, _ in current} | {key})
                new = ranks > 255
            if new:
                current = []
                buckets.append(current)
                current_script = script
            if l1 != current_l1 and len(l1) == 1:
                first_bucket_of.setdefault(l1, current)
            current_l1 = l1
            current.append((key, e))
        # The buckets left go to the characters weighed by code point.
        free = 255 - len(buckets) - 1
        if free < 8:
            raise SystemExit(f'{spec["name"]}: {len(buckets)} buckets leave too few for the ideographs')
        pages = sorted({cp >> 8 for cp in far}, key=lambda p: (min(implicit(cp) for cp in far if cp >> 8 == p), p))
        per = -(-len(pages) // free)
        far_buckets = []
        by_page = {}
        for cp in far:
            by_page.setdefault(cp >> 8, []).append(cp)
        for i in range(0, len(pages), per):
            far_buckets.append([cp for p in pages[i:i + per] for cp in by_page[p]])
        self.stats = dict(near=len(buckets), far=len(far_buckets), pages_per_far_bucket=per)
        return buckets, far_buckets, last

    def write(self, outdir):
        spec = self.spec
        buckets, far_buckets, last = self.build()
        two = spec['levels'] == 2
        lines = []
        weights = {}  # element -> (primary, secondary)
        for members in buckets:
            primary = len(lines) + 1
            # Members rank by their whole key: letters that joined the
            # bucket as variants of its letter weigh apart from it.
            ranks = sorted({k for k, _ in members})
            rank_of = {r: i for i, r in enumerate(ranks)}
            n = len(ranks)
            parts, previous = [], 0
            for key, e in sorted(members, key=lambda m: m[0]):
                s = 1 + (rank_of[key] * 255 // n if n > 255 else rank_of[key]) if two else 1
                if s != previous:
                    if previous:
                        parts.append('/' if s == previous + 1 else f'/{s}')
                    elif s != 1:
                        parts.append(f'/{s}')
                    previous = s
                parts.append(token(e))
                weights[e] = (primary, s)
            lines.append(' '.join(parts))
        for members in far_buckets + [last]:
            lines.append(' '.join(code_point_runs(members)))
        order = os.path.join('sorts', spec['name'].lower() + '_order.txt')
        with open(os.path.join(outdir, order), 'w', encoding='utf-8') as f:
            f.write(f'# {spec["name"]}: made by scripts/make_sorts.py from the ISO 14651 table of\n'
                    f'# glibc{" with the tailoring of " + spec["locale"] if spec["locale"] else ""}.'
                    ' One line per primary weight, lowest first;\n'
                    '# "/" starts the next secondary weight, "/N" sets it, U+XXXX..U+YYYY\n'
                    '# gives each code point of the range the next.\n')
            for line in lines:
                f.write(line + '\n')
        expansions = []
        for cp in sorted(self._expansion_chars(weights)):
            parts = self.table.chars[cp][0]
            letters = [self._plain(p) for p in parts]
            if spec['case'] and unicodedata.category(chr(cp)) == 'Lu':
                letters = [l.upper() for l in letters]
            if not spec['own_expansions']:
                del weights[cp]
            expansions.append(f'{chr(cp)}={"".join(letters)}')
        rows = [('id', spec['id']), ('name', spec['name']), ('levels', spec['levels']), ('order', order)]
        if self.contractions:
            rows.append(('contractions', ' '.join(t for t, _ in self.contractions)))
        if expansions:
            rows.append(('expansions', ' '.join(expansions)))
        for k in ('upper', 'lower'):
            if spec.get(k):
                rows.append((k, ' '.join(spec[k])))
        with open(os.path.join(outdir, 'sorts', spec['name'].lower() + '.txt'), 'w', encoding='utf-8') as f:
            f.write(f'# {spec["comment"]}\n# Made by scripts/make_sorts.py.\n')
            for k, v in rows:
                f.write(f'{k:<14}{v}\n')
        if not spec['own_expansions']:
            # the expansion characters must not be listed in the order file
            text = open(os.path.join(outdir, order), encoding='utf-8').read()
            for e in expansions:
                c = e.split('=')[0]
                text = re.sub(r'(?<= )' + re.escape(c) + r'(?= |\n)|(?<=^)' + re.escape(c) + r'(?= |\n)', '', text, flags=re.M)
            text = re.sub(r' {2,}', ' ', text)
            text = re.sub(r' +\n', '\n', text)
            with open(os.path.join(outdir, order), 'w', encoding='utf-8') as f:
                f.write(text)
        print(spec['name'], self.stats, len(expansions), 'expansions')

    def _expansion_chars(self, weights):
        out = []
        for e in weights:
            if isinstance(e, int) and e in self.important_chars and script_of(e) in EUROPEAN:
                l1 = self.table.chars[e][0]
                if len(l1) == 2 and all(self._plain(p) for p in l1):
                    out.append(e)
        return out

    def _plain(self, symbol):
        """The lower-case letter that a first-level symbol stands for."""
        m = re.fullmatch(r'<S([0-9A-F]{4})>', symbol)
        if not m:
            return ''
        c = chr(int(m.group(1), 16))
        return c if unicodedata.category(c) == 'Ll' else ''


def code_point_runs(cps):
    """Order-file tokens of code points weighed by their low byte: a run of
    consecutive code points as a range, each page starting anew."""
    out = []
    cps = sorted(cps)
    i = 0
    while i < len(cps):
        j = i
        while j + 1 < len(cps) and cps[j + 1] == cps[j] + 1 and cps[j + 1] & 0xFF:
            j += 1
        lo, hi = cps[i], cps[j]
        out.append(f'/{max(lo & 0xFF, 1)}')
        if lo & 0xFF == 0 and hi > lo:
            out.append(f'U+{lo:04X}')  # low bytes 00 and 01 share the weight 1
            lo += 1
            out.append('/1')
        out.append(f'U+{lo:04X}' if lo == hi else f'U+{lo:04X}..U+{hi:04X}')
        i = j + 1
    return out


def main(outdir):
    rep = repertoire()
    for spec in SORTS:
        Sort(spec, rep).write(outdir)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
