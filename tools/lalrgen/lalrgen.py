#!/usr/bin/env python3
"""Writes the compressed LALR(1) tables of a small grammar as C++ arrays.

    python3 tools/lalrgen/lalrgen.py GRAMMAR OUTPUT

The grammar file lists, one directive per line ("#" starts a comment):

    prefix NAME             names of the arrays: NAMEact, NAMEpact ...
    header PATH             header included by the output
    terminal NUMBER NAME CODE   terminals in number order (NAME may be quoted)
    nonterminal NAME        nonterminals in number order; the first is the start
    rule LHS: SYMBOL ...    rules in number order, rule 1 first

Rule 0 is the empty "no such reduction" entry. The automaton is the LALR(1)
machine built by merging the canonical LR(1) states with equal cores; a
shift/reduce or reduce/reduce conflict is an error. The tables are the
compressed form that the table-driven parser engine reads:

  - a state whose only action is one reduction reduces without a look-ahead
    (action base -32768, the rule as its default);
  - any other state's most frequent reduction becomes its default rule, and
    its remaining actions are entries of the packed table (a shift to s is
    s, a reduction by r is -r) at index terminal + action base;
  - each nonterminal's most frequent goto target is its default, and the
    other gotos are entries at index state + goto base;
  - the check column holds the terminal or the state of each entry; every
    row gets a distinct base, so that no lookup can match another row's
    entry.
"""
import sys

NONE = -32768


def read_grammar(path):
    g = {"terminals": [], "nonterminals": [], "rules": [], "prefix": "", "header": ""}
    with open(path, encoding="ascii") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            word, _, rest = line.partition(" ")
            rest = rest.strip()
            if word == "prefix":
                g["prefix"] = rest
            elif word == "header":
                g["header"] = rest
            elif word == "terminal":
                num, _, rest = rest.partition(" ")
                name, _, code = rest.strip().rpartition(" ")
                name = name.strip()
                if len(name) >= 2 and name[0] == '"' and name[-1] == '"':
                    name = name[1:-1]
                if int(num) != len(g["terminals"]):
                    raise SystemExit("terminal %s out of order" % num)
                g["terminals"].append((name, int(code)))
            elif word == "nonterminal":
                g["nonterminals"].append(rest)
            elif word == "rule":
                lhs, _, rhs = rest.partition(":")
                g["rules"].append((lhs.strip(), rhs.split()))
            else:
                raise SystemExit("unknown directive: " + line)
    return g


class Grammar:
    def __init__(self, g):
        self.tnames = [t[0] for t in g["terminals"]]
        self.ncount = len(g["nonterminals"])
        self.nnames = g["nonterminals"]
        # Symbols: terminals are 0..T-1, nonterminals T..T+N-1.
        self.T = len(self.tnames)
        self.sym = {}
        for i, n in enumerate(self.tnames):
            self.sym[n] = i
        for i, n in enumerate(self.nnames):
            self.sym[n] = self.T + i
        self.rules = [(None, [])]  # rule 0
        for lhs, rhs in g["rules"]:
            self.rules.append((self.sym[lhs], [self.sym[s] for s in rhs]))
        self.start = self.T  # first nonterminal
        self.first = self.compute_first()

    def is_term(self, s):
        return s < self.T

    def compute_first(self):
        first = {s: set() for s in range(self.T + self.ncount)}
        nullable = set()
        for t in range(self.T):
            first[t].add(t)
        changed = True
        while changed:
            changed = False
            for lhs, rhs in self.rules[1:]:
                before = (len(first[lhs]), lhs in nullable)
                all_null = True
                for s in rhs:
                    first[lhs] |= first[s]
                    if s not in nullable:
                        all_null = False
                        break
                if all_null:
                    nullable.add(lhs)
                if (len(first[lhs]), lhs in nullable) != before:
                    changed = True
        self.nullable = nullable
        return first

    def first_seq(self, seq, la):
        out = set()
        for s in seq:
            out |= self.first[s]
            if s not in self.nullable:
                return out
        out.add(la)
        return out


END = -1  # look-ahead of the start item: nothing follows the accept rule


def closure(gr, items):
    result = set(items)
    work = list(items)
    while work:
        r, dot, la = work.pop()
        rhs = gr.rules[r][1]
        if dot < len(rhs) and not gr.is_term(rhs[dot]):
            n = rhs[dot]
            las = gr.first_seq(rhs[dot + 1:], la)
            for r2, (lhs, _) in enumerate(gr.rules):
                if lhs == n:
                    for l2 in las:
                        it = (r2, 0, l2)
                        if it not in result:
                            result.add(it)
                            work.append(it)
    return frozenset(result)


def symbols_after(gr, state):
    syms = set()
    for r, dot, _ in state:
        rhs = gr.rules[r][1]
        if dot < len(rhs):
            syms.add(rhs[dot])
    return sorted(syms)


def goto(gr, state, sym):
    moved = [(r, dot + 1, la) for r, dot, la in state
             if dot < len(gr.rules[r][1]) and gr.rules[r][1][dot] == sym]
    return closure(gr, moved)


def core(state):
    return frozenset((r, d) for r, d, _ in state)


def lalr_states(gr):
    """LR(0) cores in breadth-first order, each with its merged LR(1) items."""
    start = closure(gr, [(r, 0, END) for r, (l, _) in enumerate(gr.rules) if l == gr.start])
    cores = [core(start)]
    items = {cores[0]: set(start)}
    trans = {}
    work = [start]
    while work:
        st = work.pop(0)
        c = core(st)
        for sym in symbols_after(gr, st):
            nxt = goto(gr, st, sym)
            nc = core(nxt)
            if nc not in items:
                cores.append(nc)
                items[nc] = set(nxt)
                work.append(nxt)
            elif not set(nxt) <= items[nc]:
                items[nc] |= nxt
                work.append(frozenset(items[nc]))
            trans[(c, sym)] = nc
    index = {c: i for i, c in enumerate(cores)}
    states = [items[c] for c in cores]
    shifts = {(index[c], s): index[t] for (c, s), t in trans.items()}
    return states, shifts


def actions(gr, states, shifts):
    acts = []
    for i, st in enumerate(states):
        row = {}
        for (s, sym), t in shifts.items():
            if s == i and gr.is_term(sym):
                row[sym] = ("s", t)
        reds = {}
        for r, dot, la in st:
            if dot == len(gr.rules[r][1]):
                reds.setdefault(la, set()).add(r)
        for la, rs in reds.items():
            if len(rs) > 1:
                raise SystemExit("reduce/reduce conflict in state %d" % i)
            if la in row:
                raise SystemExit("shift/reduce conflict in state %d on %s" % (i, gr.tnames[la]))
            row[la] = ("r", next(iter(rs)))
        acts.append(row)
    return acts


def build(gr):
    states, shifts = lalr_states(gr)
    acts = actions(gr, states, shifts)
    nstates = len(states)
    defact = [0] * nstates
    rows = []  # (kind, index, {column: value})
    for i, row in enumerate(acts):
        reds = [v[1] for v in row.values() if v[0] == "r"]
        if reds:
            defact[i] = max(sorted(set(reds)), key=reds.count)
        entries = {t: (v[1] if v[0] == "s" else -v[1])
                   for t, v in row.items()
                   if t != END and not (v[0] == "r" and v[1] == defact[i])}
        rows.append(("a", i, entries))
    defgoto = [-1] * gr.ncount
    for n in range(gr.ncount):
        targets = {s: t for (s, sym), t in shifts.items() if sym == gr.T + n}
        if targets:
            vals = sorted(targets.values())
            defgoto[n] = max(sorted(set(vals)), key=vals.count)
        rows.append(("g", n, {s: t for s, t in targets.items() if t != defgoto[n]}))
    # Pack: widest rows first, each at the lowest free base not used before.
    table, check, used = {}, {}, set()
    base = {}
    order = sorted((r for r in rows if r[2]), key=lambda r: (-len(r[2]), r[0], r[1]))
    placed = []
    for kind, idx, entries in order:
        # A row equal to one already placed shares its base: every lookup in
        # either row finds the same entries.
        same = [b for k, e, b in placed if k == kind and e == entries]
        if same:
            base[(kind, idx)] = same[0]
            continue
        lo = -min(entries)
        j = lo
        while True:
            if j not in used and all((j + c) not in table for c in entries):
                break
            j += 1
        used.add(j)
        placed.append((kind, entries, j))
        base[(kind, idx)] = j
        for c, v in entries.items():
            table[j + c] = v
            check[j + c] = c
    high = max(table) if table else 0
    pact = [base.get(("a", i), NONE) for i in range(nstates)]
    pgoto = [base.get(("g", n), NONE) for n in range(gr.ncount)]
    tab = [table.get(i, 0) for i in range(high + 1)]
    chk = [check.get(i, -1) for i in range(high + 1)]
    return dict(nstates=nstates, defact=defact, pact=pact, defgoto=defgoto,
                pgoto=pgoto, table=tab, check=chk, high=high)


def c_array(ctype, name, values, per_line=10):
    out = ["const %s %s[%d] = {" % (ctype, name, len(values))]
    for i in range(0, len(values), per_line):
        out.append("    " + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    out.append("};")
    return "\n".join(out)


def c_text(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def emit(g, gr, t):
    p = g["prefix"]
    rules = gr.rules
    rhsc = [len(r[1]) for r in rules]
    lhsn = [0] + [r[0] - gr.T for r in rules[1:]]
    codes = [c for _, c in g["terminals"]]
    maxcode = max(codes)
    tmap = [2] * (maxcode + 1)  # unknown codes are the error terminal
    for num, (_, code) in enumerate(g["terminals"]):
        if num >= 1:
            tmap[code] = num
    tmap[0] = 1  # code 0, the end of input, is the end terminal
    names = [n for n, _ in g["terminals"]] + ["-list end-"]
    texts = ["-no such reduction-"]
    for lhs, rhs in rules[1:]:
        name = gr.nnames[lhs - gr.T]
        texts.append(name + ":  " + " ".join(
            gr.tnames[s] if gr.is_term(s) else gr.nnames[s - gr.T] for s in rhs) if rhs else name + ": ")
    lines = [
        "// Generated by tools/lalrgen/lalrgen.py from %s; do not edit." % g["source"],
        "// The check test core.ParamGrammar.TablesMatchTheGrammar runs the generator",
        "// again and compares.",
        "#include \"%s\"" % g["header"],
        "",
        "extern \"C\" {",
        "",
        "const int16_t %s_nstates = %d;" % (p, t["nstates"]),
        "const int16_t %s_tablen = %d;" % (p, t["high"]),
        c_array("int16_t", p + "rhsc", rhsc),
        c_array("int16_t", p + "lhsn", lhsn),
        c_array("int16_t", p + "dact", t["defact"]),
        c_array("int16_t", p + "act", t["pact"]),
        c_array("int16_t", p + "dgoto", t["defgoto"]),
        c_array("int16_t", p + "goto", t["pgoto"]),
        c_array("int16_t", p + "atabl", t["table"]),
        c_array("int16_t", p + "chek", t["check"]),
        c_array("int16_t", p + "map", tmap, 16),
        c_array("int16_t", p + "tkno", codes),
        "const char *const %stmdb[%d] = {\n%s\n};" % (
            p, len(names), "\n".join("    " + c_text(n) + "," for n in names)),
        "const char *const %syddb[%d] = {\n%s\n};" % (
            p, len(texts), "\n".join("    " + c_text(n) + "," for n in texts)),
        "",
        "}  // extern \"C\"",
        "",
    ]
    return "\n".join(lines)


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__)
    g = read_grammar(argv[1])
    src = argv[1].replace("\\", "/")
    g["source"] = "src/" + src.rsplit("/src/", 1)[1] if "/src/" in src else src
    gr = Grammar(g)
    t = build(gr)
    text = emit(g, gr, t)
    with open(argv[2], "w", encoding="ascii") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv)
