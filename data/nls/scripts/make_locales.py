#!/usr/bin/env python3
"""Produce the language and territory sources under data/nls/languages and
data/nls/territories from the system's glibc locale sources (Debian package
`locales`, /usr/share/i18n/locales). Run once by hand; the results are
committed and the build never runs this script.

    python3 data/nls/scripts/make_locales.py data/nls

From each locale's LC_TIME come the day and month names and their
abbreviations, the AM and PM words, the C date and time formats and, turned
into the database's format elements, the territory's date and time formats;
from LC_NUMERIC and LC_MONETARY the decimal and group characters, grouping
and currency symbols; from LC_MESSAGES the affirmative and negative words;
from LC_ADDRESS the territory's ISO code. AMERICAN, AMERICA, GERMAN and
GERMANY are kept as they stand (the first two are also built into the
library).
"""
import os
import re
import sys

LOCALES = '/usr/share/i18n/locales'

# name, id, message-file abbreviation, locale, default territory, default
# character set, right to left
LANGUAGES = (
    ('ENGLISH', 2, 'GB', 'en_GB', 'UNITED KINGDOM', 'WE8ISO8859P1', False),
    ('FRENCH', 3, 'F', 'fr_FR', 'FRANCE', 'WE8ISO8859P1', False),
    ('SPANISH', 4, 'E', 'es_ES', 'SPAIN', 'WE8ISO8859P1', False),
    ('ITALIAN', 6, 'I', 'it_IT', 'ITALY', 'WE8ISO8859P1', False),
    ('PORTUGUESE', 7, 'PT', 'pt_PT', 'PORTUGAL', 'WE8ISO8859P1', False),
    ('DUTCH', 8, 'NL', 'nl_NL', 'THE NETHERLANDS', 'WE8ISO8859P1', False),
    ('SWEDISH', 9, 'S', 'sv_SE', 'SWEDEN', 'WE8ISO8859P1', False),
    ('DANISH', 10, 'DK', 'da_DK', 'DENMARK', 'WE8ISO8859P1', False),
    ('NORWEGIAN', 11, 'N', 'nb_NO', 'NORWAY', 'WE8ISO8859P1', False),
    ('FINNISH', 12, 'SF', 'fi_FI', 'FINLAND', 'WE8ISO8859P1', False),
    ('ICELANDIC', 13, 'IS', 'is_IS', 'ICELAND', 'WE8ISO8859P1', False),
    ('POLISH', 14, 'PL', 'pl_PL', 'POLAND', 'EE8ISO8859P2', False),
    ('CZECH', 15, 'CS', 'cs_CZ', 'CZECH REPUBLIC', 'EE8ISO8859P2', False),
    ('SLOVAK', 16, 'SK', 'sk_SK', 'SLOVAKIA', 'EE8ISO8859P2', False),
    ('HUNGARIAN', 17, 'HU', 'hu_HU', 'HUNGARY', 'EE8ISO8859P2', False),
    ('ROMANIAN', 18, 'RO', 'ro_RO', 'ROMANIA', 'EE8ISO8859P2', False),
    ('CROATIAN', 19, 'HR', 'hr_HR', 'CROATIA', 'EE8ISO8859P2', False),
    ('SLOVENIAN', 20, 'SL', 'sl_SI', 'SLOVENIA', 'EE8ISO8859P2', False),
    ('RUSSIAN', 21, 'RU', 'ru_RU', 'RUSSIA', 'CL8ISO8859P5', False),
    ('UKRAINIAN', 22, 'UK', 'uk_UA', 'UKRAINE', 'CL8MSWIN1251', False),
    ('BULGARIAN', 23, 'BG', 'bg_BG', 'BULGARIA', 'CL8ISO8859P5', False),
    ('GREEK', 24, 'EL', 'el_GR', 'GREECE', 'EL8ISO8859P7', False),
    ('TURKISH', 25, 'TR', 'tr_TR', 'TURKEY', 'WE8ISO8859P9', False),
    ('ARABIC', 26, 'AR', 'ar_SA', 'SAUDI ARABIA', 'AR8ISO8859P6', True),
    ('HEBREW', 27, 'IW', 'he_IL', 'ISRAEL', 'IW8ISO8859P8', True),
    ('THAI', 28, 'TH', 'th_TH', 'THAILAND', 'TH8TISASCII', False),
    ('JAPANESE', 29, 'JA', 'ja_JP', 'JAPAN', 'JA16EUC', False),
    ('KOREAN', 30, 'KO', 'ko_KR', 'KOREA', 'KO16KSC5601', False),
    ('SIMPLIFIED CHINESE', 31, 'ZHS', 'zh_CN', 'CHINA', 'ZHS16GBK', False),
    ('TRADITIONAL CHINESE', 32, 'ZHT', 'zh_TW', 'TAIWAN', 'ZHT16BIG5', False),
    ('BRAZILIAN PORTUGUESE', 33, 'PTB', 'pt_BR', 'BRAZIL', 'WE8ISO8859P1', False),
    ('CANADIAN FRENCH', 34, 'FRC', 'fr_CA', 'CANADA', 'WE8ISO8859P1', False),
    ('LATIN AMERICAN SPANISH', 35, 'ESA', 'es_MX', 'MEXICO', 'WE8ISO8859P1', False),
    ('CATALAN', 36, 'CA', 'ca_ES', 'SPAIN', 'WE8ISO8859P1', False),
    ('ESTONIAN', 37, 'ET', 'et_EE', 'ESTONIA', 'BLT8ISO8859P13', False),
    ('LATVIAN', 38, 'LV', 'lv_LV', 'LATVIA', 'BLT8ISO8859P13', False),
    ('LITHUANIAN', 39, 'LT', 'lt_LT', 'LITHUANIA', 'BLT8ISO8859P13', False),
    ('VIETNAMESE', 40, 'VN', 'vi_VN', 'VIETNAM', 'VN8MSWIN1258', False),
)

# name, id, locale
TERRITORIES = (
    ('UNITED KINGDOM', 2, 'en_GB'), ('FRANCE', 3, 'fr_FR'), ('SPAIN', 4, 'es_ES'),
    ('ITALY', 6, 'it_IT'), ('PORTUGAL', 7, 'pt_PT'), ('THE NETHERLANDS', 8, 'nl_NL'),
    ('SWEDEN', 9, 'sv_SE'), ('DENMARK', 10, 'da_DK'), ('NORWAY', 11, 'nb_NO'),
    ('FINLAND', 12, 'fi_FI'), ('ICELAND', 13, 'is_IS'), ('POLAND', 14, 'pl_PL'),
    ('CZECH REPUBLIC', 15, 'cs_CZ'), ('SLOVAKIA', 16, 'sk_SK'), ('HUNGARY', 17, 'hu_HU'),
    ('ROMANIA', 18, 'ro_RO'), ('CROATIA', 19, 'hr_HR'), ('SLOVENIA', 20, 'sl_SI'),
    ('RUSSIA', 21, 'ru_RU'), ('UKRAINE', 22, 'uk_UA'), ('BULGARIA', 23, 'bg_BG'),
    ('GREECE', 24, 'el_GR'), ('TURKEY', 25, 'tr_TR'), ('SAUDI ARABIA', 26, 'ar_SA'),
    ('ISRAEL', 27, 'he_IL'), ('THAILAND', 28, 'th_TH'), ('JAPAN', 29, 'ja_JP'),
    ('KOREA', 30, 'ko_KR'), ('CHINA', 31, 'zh_CN'), ('TAIWAN', 32, 'zh_TW'),
    ('BRAZIL', 33, 'pt_BR'), ('CANADA', 34, 'fr_CA'), ('MEXICO', 35, 'es_MX'),
    ('ESTONIA', 36, 'et_EE'), ('LATVIA', 37, 'lv_LV'), ('LITHUANIA', 38, 'lt_LT'),
    ('VIETNAM', 39, 'vi_VN'), ('AUSTRIA', 40, 'de_AT'), ('SWITZERLAND', 41, 'de_CH'),
    ('BELGIUM', 42, 'fr_BE'), ('EGYPT', 43, 'ar_EG'), ('IRELAND', 44, 'en_IE'),
    ('AUSTRALIA', 45, 'en_AU'),
)


class Locale:
    """The categories of one glibc locale source, with "copy" followed."""

    def __init__(self, name):
        self.name = name
        self.categories = {}
        escape, comment = '\\', '#'
        with open(os.path.join(LOCALES, name), encoding='utf-8') as f:
            raw = f.read().split('\n')
        lines, pending = [], ''
        for line in raw:
            m = re.match(r'^(escape_char|comment_char)\s+(\S)', line)
            if m:
                if m.group(1) == 'escape_char':
                    escape = m.group(2)
                else:
                    comment = m.group(2)
                continue
            if not pending and line.lstrip().startswith(comment):
                continue  # a continued line may start with the comment character
            if line.endswith(escape) and not line.endswith(escape * 2):
                pending += line[:-1]
                continue
            lines.append(pending + line)
            pending = ''
        self.escape = escape
        current = None
        for line in lines:
            words = line.split(None, 1)
            if not words:
                continue
            if words[0].startswith('LC_') and len(words) == 1:
                current = self.categories.setdefault(words[0], {})
            elif words[0] == 'END':
                current = None
            elif current is not None:
                current[words[0]] = words[1].strip() if len(words) > 1 else ''

    def raw(self, category, key):
        cat = self.categories.get(category, {})
        if key in cat:
            return cat[key]
        if 'copy' in cat:
            return Locale(self.strings(cat['copy'])[0]).raw(category, key)
        return None

    def strings(self, value):
        """The quoted strings of a value, escapes and <Uxxxx> resolved."""
        out = []
        for s in re.findall(r'"((?:[^"]|"")*)"', value):
            s = s.replace(self.escape * 2, '\0')
            s = re.sub(r'<U([0-9A-Fa-f]{4,8})>', lambda m: chr(int(m.group(1), 16)), s)
            out.append(s.replace('\0', self.escape))
        return out

    def get(self, category, key, default=None):
        value = self.raw(category, key)
        if value is None:
            return default
        s = self.strings(value)
        return s if s else [v.strip() for v in value.split(';')]


def quote(text):
    """A source value, quoted when it holds blanks or is empty."""
    if text == '' or re.search(r'[\s#"]', text):
        return '"' + text.replace('"', '""') + '"'
    return text


def ascii_separator(ch, fallback):
    """The handle keeps single-byte separators: blanks of other widths
    become a space, the typographic apostrophe an apostrophe."""
    if ch in ('\u00a0', '\u202f', '\u2009'):
        return ' '
    if ch == '\u2019':
        return "'"
    return ch if ch and ord(ch[0]) < 0x80 else fallback


# glibc conversion specifications and the database's format elements.
ELEMENTS = {
    'd': 'DD', 'e': 'DD', 'm': 'MM', 'y': 'RR', 'Y': 'RRRR', 'Ey': 'RR', 'EY': 'RRRR',
    'b': 'MON', 'h': 'MON', 'B': 'MONTH', 'a': 'DY', 'A': 'DAY', 'H': 'HH24', 'k': 'HH24',
    'I': 'HH', 'l': 'HH', 'M': 'MI', 'S': 'SS', 'p': 'AM', 'P': 'AM',
    'T': 'HH24:MI:SS', 'r': 'HH:MI:SS AM', 'R': 'HH24:MI', 'D': 'MM/DD/RR', 'F': 'RRRR-MM-DD',
    'Z': '', 'z': '', 'n': ' ', 't': ' ',
}


def database_format(fmt):
    """A C-library date or time format in the database's format elements:
    text between them that is not punctuation goes in double quotes."""
    out, text = [], ''
    i = 0
    while i < len(fmt):
        if fmt[i] == '%':
            j = i + 1
            while j < len(fmt) and fmt[j] in '-_0^#':
                j += 1
            spec = fmt[j:j + 2] if fmt[j] in 'EO' else fmt[j]
            if spec.startswith('O'):
                spec = spec[1]
            if spec not in ELEMENTS:
                raise SystemExit(f'unknown conversion %{spec} in {fmt!r}')
            if text:
                out.append(text)
                text = ''
            out.append(ELEMENTS[spec])
            i = j + len(fmt[j:j + 2] if fmt[j] in 'EO' else fmt[j])
        else:
            text += fmt[i]
            i += 1
    if text:
        out.append(text)
    result = ''
    for part in out:
        if part in ELEMENTS.values() or re.fullmatch(r'[\s.,/:;-]*', part):
            result += part
        else:
            lead = len(part) - len(part.lstrip())
            trail = len(part) - len(part.rstrip())
            core = part.strip()
            result += part[:lead] + '"' + core + '"' + (part[len(part) - trail:] if trail else '')
    return re.sub(r'\s+', ' ', result).strip()


def write(path, header, rows):
    width = max(len(k) for k, _ in rows) + 2
    with open(path, 'w', encoding='utf-8') as f:
        f.write(header)
        for key, value in rows:
            f.write(f'{key:<{width}}{value}'.rstrip() + '\n')
    print(path)


def language(outdir, name, ident, abbr, loc, territory, charset, rtl, ids):
    lc = Locale(loc)
    days, abdays = lc.get('LC_TIME', 'day'), lc.get('LC_TIME', 'abday')
    months, abmonths = lc.get('LC_TIME', 'mon'), lc.get('LC_TIME', 'abmon')
    am_pm = lc.get('LC_TIME', 'am_pm', ['', ''])
    am_pm = [t if t else d for t, d in zip(am_pm, ('AM', 'PM'))]
    yes = lc.get('LC_MESSAGES', 'yesstr', ['yes'])[0] or 'yes'
    no = lc.get('LC_MESSAGES', 'nostr', ['no'])[0] or 'no'
    rows = [
        ('id', ident), ('name', quote(name)),
        ('territory', f'{ids["territory"][territory]}        # {territory}'),
        ('charset', f'{ids["charset"][charset]}        # {charset}'),
        ('sort', '0        # binary order'), ('LXMICP', 1), ('LXDICP', 1),
        ('flags', '0x08     # right to left' if rtl else '0x01     # left to right'),
        ('abbreviation', abbr),
        ('day-abbreviations', ' '.join(quote(d) for d in abdays)),
        ('days', ' '.join(quote(d) for d in days)),
        ('month-abbreviations', ' '.join(quote(m) for m in abmonths)),
        ('months', ' '.join(quote(m) for m in months)),
        ('yes', quote(yes)), ('no', quote(no)),
        ('am', quote(am_pm[0])), ('pm', quote(am_pm[1])),
        # The locale sources name no eras of the Christian calendar.
        ('ad', 'AD'), ('bc', 'BC'),
    ]
    header = (f'# {name.title()}, from the glibc locale source {loc} (made by\n'
              '# scripts/make_locales.py). Texts are UTF-8 here and UCS-2 in the object.\n')
    write(os.path.join(outdir, 'languages', file_name(name)), header, rows)


def number(lc, category, key, default):
    v = lc.get(category, key)
    try:
        return int(v[0]) if v else default
    except ValueError:
        return default


def grouping(lc, category, key):
    v = lc.get(category, key, ['3'])
    first = int(v[0]) if v and v[0].lstrip('-').isdigit() else 3
    return str(first if first > 0 else 0)


def territory(outdir, name, ident, loc):
    lc = Locale(loc)
    decimal = ascii_separator(lc.get('LC_NUMERIC', 'decimal_point', ['.'])[0], '.')
    group = ascii_separator(lc.get('LC_NUMERIC', 'thousands_sep', [''])[0], ',' if decimal != ',' else '.')
    mdecimal = ascii_separator(lc.get('LC_MONETARY', 'mon_decimal_point', [decimal])[0], decimal)
    mgroup = ascii_separator(lc.get('LC_MONETARY', 'mon_thousands_sep', [''])[0], group)
    week = lc.get('LC_TIME', 'week', ['7', '19971130', '1'])
    first_weekday = number(lc, 'LC_TIME', 'first_weekday', 1)
    precedes = number(lc, 'LC_MONETARY', 'p_cs_precedes', 1)
    iso = lc.get('LC_MONETARY', 'int_curr_symbol', ['USD '])[0].strip()
    d_fmt = lc.get('LC_TIME', 'd_fmt')[0]
    t_fmt = lc.get('LC_TIME', 't_fmt')[0]
    rows = [
        ('id', ident), ('name', quote(name)),
        ('LXSGNC', 1),
        ('LXWSTD', f'{first_weekday - 1}        # the first day of the week, 0 = Sunday'),
        ('LXWCLC', f'{1 if len(week) > 2 and week[2] == "4" else 0}        # 1: the first week of a year has four days'),
        ('LXMEAS', 0), ('LXRND', 5), ('LXMAU', 1),
        ('LXINFD', number(lc, 'LC_MONETARY', 'int_frac_digits', 2)),
        ('LXMNFD', number(lc, 'LC_MONETARY', 'frac_digits', 2)),
        ('LXDSGN', 0),
        ('LXCSGN', f'{0 if precedes else 1}        # 1: the currency symbol follows the amount'),
        ('LXCFLG', 0),
        ('abbreviation', lc.get('LC_ADDRESS', 'country_ab2')[0]),
        ('decimal', quote(decimal)), ('group', quote(group)),
        ('grouping', grouping(lc, 'LC_NUMERIC', 'grouping')),
        ('iso-currency', iso),
        ('currency', quote(lc.get('LC_MONETARY', 'currency_symbol', [''])[0])),
        ('monetary-decimal', quote(mdecimal)), ('monetary-group', quote(mgroup)),
        ('monetary-grouping', grouping(lc, 'LC_MONETARY', 'mon_grouping')),
        ('list-separator', quote(';' if decimal == ',' else ',')),
        ('debit', quote(lc.get('LC_MONETARY', 'negative_sign', ['-'])[0] or '-')),
        ('credit', quote(lc.get('LC_MONETARY', 'positive_sign', ['+'])[0] or '+')),
        ('currency-separator', '" "'),
        ('c-date-time-format', quote(lc.get('LC_TIME', 'd_t_fmt')[0])),
        ('c-date-format', quote(d_fmt)), ('c-time-format', quote(t_fmt)),
        ('date-format', quote(database_format(d_fmt))),
        ('time-format', quote(database_format(t_fmt))),
    ]
    header = (f'# {name.title()}, from the glibc locale source {loc} (made by\n'
              '# scripts/make_locales.py). Texts are UTF-8 here and UCS-2 in the object.\n')
    write(os.path.join(outdir, 'territories', file_name(name)), header, rows)


def file_name(name):
    return name.lower().replace(' ', '_') + '.txt'


def charset_ids(outdir):
    ids = {}
    for f in os.listdir(os.path.join(outdir, 'charsets')):
        text = open(os.path.join(outdir, 'charsets', f)).read()
        ids[re.search(r'^name\s+(\S+)', text, re.M).group(1)] = int(re.search(r'^id\s+(\d+)', text, re.M).group(1))
    return ids


def main(outdir):
    ids = {'charset': charset_ids(outdir),
           'territory': {name: ident for name, ident, _ in TERRITORIES}}
    for t in TERRITORIES:
        territory(outdir, *t)
    for lang in LANGUAGES:
        language(outdir, *lang, ids)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
