#!/usr/bin/env python3
"""Gives each unexecuted game function whose name the design texts use a one-line reason drawn from
evidence: its callers in the game's own sources (not tests), whether those callers ran and whether
the call's own line ran (gcov line counts), whether any object of its class was made, and, when no
game code calls it, whether a design text's algorithm step does (a wiring gap).

  play-coverage-reasons.py DATA TEXTS_DIR NAMES_LIST ROOT OUT

DATA is the JSON play-coverage.sh writes beside its list: every game function with its lines and
count, and the line counts of every game source. OUT gets "file:line Class::Method: reason" lines
under a header of counts per reason class. Call sites are found by name; a member call of a name
unrelated classes share counts only where the receiver's declared class (or the class its 'auto'
initialiser names) is the function's class or a relative, and where no call is known that way the
reason says so. The reason says which call site it rests on, so a reader can check it.
"""
import json
import os
import re
import sys
from collections import defaultdict

data_path, texts_dir, names_list, root, out_path = sys.argv[1:6]
root = root.rstrip('/') + '/'

# ---------------------------------------------------------------------------------------------
# The counters.
data = json.load(open(data_path))
funcs = []  # dicts: rel, start, end, name (demangled), count
for rel, start, end, name, count in data['functions']:
    funcs.append({'rel': rel, 'start': start, 'end': end, 'name': name, 'count': count})
line_counts = {rel: {int(k): v for k, v in lines.items()} for rel, lines in data['lines'].items()}

funcs_in_file = defaultdict(list)
for f in funcs:
    funcs_in_file[f['rel']].append(f)
for lst in funcs_in_file.values():
    lst.sort(key=lambda f: (f['start'], -f['end']))


def strip_params(name):
    """'void A::B<int>::C<T>(int, float) const' -> 'A::B::C'; a lambda folds to its enclosing function."""
    name = name.replace('(anonymous namespace)::', '')
    angle = paren = 0
    i = 0
    while i < len(name):
        c = name[i]
        if name.startswith('operator', i) and angle == 0 and paren == 0:
            j = i + len('operator')
            if name.startswith('()', j):
                i = j + 2
                continue
            i = j
            continue
        if c == '<':
            angle += 1
        elif c == '>':
            angle -= 1
        elif c == '(':
            if angle == 0 and paren == 0:
                break
            paren += 1
        elif c == ')':
            paren -= 1
        i += 1
    head = name[:i]
    out, depth = '', 0
    for c in head:  # template arguments out
        if c == '<':
            depth += 1
        elif c == '>':
            depth -= 1
        elif depth == 0:
            out += c
    return out.split()[-1] if out.split() else out


def split_scope(qual):
    parts, depth, cur = [], 0, ''
    i = 0
    while i < len(qual):
        c = qual[i]
        if c == '<':
            depth += 1
        elif c == '>':
            depth -= 1
        if depth == 0 and qual.startswith('::', i):
            parts.append(cur)
            cur = ''
            i += 2
            continue
        cur += c
        i += 1
    parts.append(cur)
    return [re.sub(r'<.*>$', '', p).strip() for p in parts]


# ---------------------------------------------------------------------------------------------
# The game's sources: comments and literals blanked, lines kept.
SKIP = ('tests/', 'bench/', 'fuzz/', 'build', 'tools/', 'cmake/')
sources = {}
for dirpath, dirnames, filenames in os.walk(root):
    rel_dir = dirpath[len(root):]
    if (rel_dir + '/').startswith(SKIP) or '/.' in '/' + rel_dir:
        dirnames[:] = []
        continue
    for fn in filenames:
        if fn.endswith(('.cpp', '.h', '.hpp', '.inl')):
            rel = os.path.join(rel_dir, fn) if rel_dir else fn
            if '/' not in rel:
                continue
            sources[rel] = open(os.path.join(dirpath, fn), errors='replace').read()


def blank(text):
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            j = min(j + 1, n)
            out.append(c + ' ' * (j - i - 2) + (c if j - i >= 2 else ''))
            i = j
        else:
            out.append(c)
            i += 1
    return ''.join(out)


clean = {rel: blank(text) for rel, text in sources.items()}
line_starts = {}
for rel, text in clean.items():
    starts = [0]
    for m in re.finditer('\n', text):
        starts.append(m.end())
    line_starts[rel] = starts


def line_of(rel, pos):
    starts = line_starts[rel]
    lo, hi = 0, len(starts) - 1
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if starts[mid] <= pos:
            lo = mid
        else:
            hi = mid - 1
    return lo + 1


# Classes and their bases.
class_names = set()
bases = defaultdict(set)
for rel, text in clean.items():
    for m in re.finditer(r'\b(?:class|struct)\s+(?:alignas\([^)]*\)\s*)?(\w+)\s*(?:final\s*)?(:\s*[^{;]+)?\{',
                         text):
        class_names.add(m.group(1))
        if m.group(2):
            for b in m.group(2)[1:].split(','):
                b = re.sub(r'<.*', '', b)
                ids = re.findall(r'\w+', b)
                ids = [x for x in ids if x not in ('public', 'private', 'protected', 'virtual')]
                if ids:
                    bases[m.group(1)].add(ids[-1])
derived = defaultdict(set)
for d, bs in bases.items():
    for b in bs:
        derived[b].add(d)


def closure(start, graph):
    seen, todo = set(), [start]
    while todo:
        x = todo.pop()
        for y in graph.get(x, ()):
            if y not in seen:
                seen.add(y)
                todo.append(y)
    return seen


relatives_cache = {}


def relatives(cls):
    if cls not in relatives_cache:
        up = closure(cls, bases)
        down = closure(cls, derived)
        # A sibling's override is reached through the shared base, so the base's name decides.
        relatives_cache[cls] = {cls} | up | down
    return relatives_cache[cls]


def parse(fn):
    """(class or None, method, qualified display name) of a gcov function."""
    qual = strip_params(fn['name'])
    parts = [p for p in split_scope(qual) if p and p != '(anonymous namespace)']
    if not parts:
        return None, qual, qual
    method = parts[-1]
    cls = None
    if len(parts) >= 2 and parts[-2] in class_names:
        cls = parts[-2]
    display = (cls + '::' + method) if cls else method
    return cls, method, display


for f in funcs:
    f['cls'], f['method'], f['display'] = parse(f)

# Which classes define a function of each name (the counters list every emitted definition).
definers = defaultdict(set)
for f in funcs:
    definers[f['method']].add(f['cls'])
ctors = defaultdict(list)
for f in funcs:
    if f['cls'] and f['method'] == f['cls']:
        ctors[f['cls']].append(f)

# Identifier occurrences: name -> [(rel, pos)].
occurrences = defaultdict(list)
for rel, text in clean.items():
    for m in re.finditer(r'[A-Za-z_]\w*', text):
        occurrences[m.group(0)].append((rel, m.start()))

file_idents = {rel: set(re.findall(r'[A-Za-z_]\w*', text)) for rel, text in clean.items()}


near_files_cache = {}


def near_files(rel):
    """The file, its header or source, and the game headers either includes directly."""
    if rel in near_files_cache:
        return near_files_cache[rel]
    stem, _ = os.path.splitext(rel)
    files = [x for x in (rel, stem + '.h', stem + '.cpp') if x in clean]
    for x in list(files):
        for inc in re.findall(r'#\s*include\s+"([^"]+)"', sources[x]):
            if inc in clean and inc not in files:
                files.append(inc)
    near_files_cache[rel] = files
    return files


near_cache = {}


def companion_idents(rel):
    if rel not in near_cache:
        ids = set()
        for x in near_files(rel):
            ids |= file_idents[x]
        near_cache[rel] = ids
    return near_cache[rel]


def receiver_types(rel, pos):
    """Classes the receiver of 'r.name' or 'r->name' at pos is declared with, in the file and the
    files near it; empty when the receiver is an expression or its declaration is not found."""
    text = clean[rel]
    k = pos
    while k > 0 and text[k - 1] in ' \t\n':
        k -= 1
    k -= 2 if text[k - 2:k] == '->' else 1
    while k > 0 and text[k - 1] in ' \t\n':
        k -= 1
    e = k
    while k > 0 and (text[k - 1].isalnum() or text[k - 1] == '_'):
        k -= 1
    receiver = text[k:e]
    if not receiver or receiver == 'this' or not re.match(r'[A-Za-z_]', receiver):
        return set()
    if (rel, receiver) in receiver_cache:
        return receiver_cache[(rel, receiver)]
    near = set(near_files(rel))
    found = set()
    for x, p in occurrences.get(receiver, ()):
        if x not in near:
            continue
        t = clean[x]
        after = t[p + len(receiver):p + len(receiver) + 3].lstrip()
        if not (after[:1] in (';', '=', '{', '[', ',', ')') or after[:2] == '()'):
            continue
        m = decl_tail.search(t[max(0, p - 80):p])
        if m and m.group(1) in class_names:
            found.add(m.group(1))
        elif m and m.group(1) == 'auto':
            # 'auto* x = Get<C>(...)', 'auto* x = new C', 'auto* x = C::Live()': the initialiser names it.
            init = re.match(r'\s*=\s*(?:new\s+(\w+)|[\w:]*?\w\s*<\s*(?:const\s+)?(\w+)\s*[*&]?\s*>\s*\(|(\w+)::\w+\s*\()',
                            t[p + len(receiver):p + len(receiver) + 120])
            made = init and next((g for g in init.groups() if g), None)
            if made in class_names:
                found.add(made)
    receiver_cache[(rel, receiver)] = found
    return found


receiver_cache = {}
decl_tail = re.compile(r'\b([A-Za-z_]\w*)\s*(?:<[^;(){}]*?>)?\s*(?:const\s*)?[*&]*\s*(?:const\s+)?$')


KEYWORDS = {'return', 'else', 'case', 'throw', 'new', 'delete', 'co_return', 'co_await', 'not', 'and',
            'or', 'sizeof', 'decltype', 'do', 'if', 'while', 'for', 'switch', 'typename', 'const'}


def site_kind(rel, pos, name):
    """How the name is used at pos: 'decl' (declared or defined there), 'call', 'ref' (address taken
    or named qualified) or 'other' (a variable or field of the same name)."""
    text = clean[rel]
    end = pos + len(name)
    j = end
    while j < len(text) and text[j] in ' \t':
        j += 1
    nxt = text[j] if j < len(text) else ''
    # Walk back over a qualifier chain A::B::name.
    i = pos
    qualifiers = []
    while True:
        k = i
        while k > 0 and text[k - 1] in ' \t':
            k -= 1
        if text[k - 2:k] == '::':
            k -= 2
            while k > 0 and text[k - 1] in ' \t':
                k -= 1
            e = k
            if k > 0 and text[k - 1] == '>':  # template arguments of the qualifier
                depth = 0
                while k > 0:
                    k -= 1
                    if text[k] == '>':
                        depth += 1
                    elif text[k] == '<':
                        depth -= 1
                        if depth == 0:
                            break
                e = k
            s = e
            while s > 0 and (text[s - 1].isalnum() or text[s - 1] == '_'):
                s -= 1
            qualifiers.insert(0, text[s:e])
            i = s
            continue
        break
    k = i
    while k > 0 and text[k - 1] in ' \t\n':
        k -= 1
    prev = text[k - 1] if k > 0 else ''
    prev_word = ''
    if prev.isalnum() or prev == '_':
        s = k
        while s > 0 and (text[s - 1].isalnum() or text[s - 1] == '_'):
            s -= 1
        prev_word = text[s:k]
    if prev == '~':
        return 'decl', qualifiers
    if prev == '&' and qualifiers and not text[k - 2:k] == '&&':
        return 'ref', qualifiers
    if prev_word in ('using', 'friend'):
        return 'decl', qualifiers
    # A declaration: the statement so far is a type and nothing else ('static bool', 'Vec4*',
    # 'std::array<int, 3>'), no operator, call, assignment or keyword of an expression.
    start = max(text.rfind(c, 0, i) for c in ';{}') + 1
    prefix = re.sub(r'\[\[[^\]]*\]\]|\b(?:public|private|protected)\s*:|template\s*<[^;{}]*?>', ' ', text[start:i])
    prefix = re.sub(r'<[^<>;{}()]*>', '<>', prefix.replace('->', '.'))
    if prefix.strip() and nxt in ('(', '{', ';', '=', ',', ')', '[') and \
            not re.search(r'[(=?!,\[.:+/%-]|&&|\|\||<<|\b(?:' + '|'.join(KEYWORDS) + r')\b', prefix) and \
            re.search(r'[A-Za-z_>]\s*[*&\s]*$', prefix):
        return 'decl', qualifiers
    if nxt in ('(', '<', '{'):
        return 'call', qualifiers
    if qualifiers:
        return 'ref', qualifiers
    if nxt in (',', ')', ';', '}') and prev in ('(', ',', '=', '{', '&'):
        return 'pointer', qualifiers  # a free function handed on as a pointer
    return 'other', qualifiers


def enclosing(rel, line):
    best = None
    for f in funcs_in_file.get(rel, ()):
        if f['start'] <= line <= f['end']:
            if best is None or f['start'] >= best['start']:
                best = f
    return best


# ---------------------------------------------------------------------------------------------
# The design texts: their numbered sections, the sections' algorithm steps and the names they use.
part_re = re.compile(r'^# (\w+ \d+\.\d+):\s*(.*)$')
parts = []  # dicts: id, title, lines
for fn in sorted(os.listdir(texts_dir)):
    if not fn.endswith('.md'):
        continue
    cur = None
    for raw in open(os.path.join(texts_dir, fn), errors='replace'):
        m = part_re.match(raw)
        if m:
            cur = {'id': m.group(1), 'title': m.group(2).strip(), 'lines': []}
            parts.append(cur)
        elif cur is not None:
            cur['lines'].append(raw.rstrip('\n'))
names_rows = [l for l in open(names_list, errors='replace') if l.startswith('|')]

tick_re = re.compile(r'`([^`]+)`')


def tick_idents(line):
    ids = set()
    quals = set()
    for span in tick_re.findall(line):
        for q in re.findall(r'\w+(?:::\w+)+', span):
            quals.add(q)
        ids.update(re.findall(r'[A-Za-z_]\w*', span))
    return ids, quals


qualified_mentions = set()
for p in parts:
    p['ids'] = set()
    for l in p['lines']:
        ids, quals = tick_idents(l)
        p['ids'] |= ids
        qualified_mentions |= quals
row_ids = []
for l in names_rows:
    ids, quals = tick_idents(l)
    row_ids.append(ids)
    qualified_mentions |= quals
parts_of_ident = defaultdict(set)
for n, p in enumerate(parts):
    for x in p['ids']:
        parts_of_ident[x].add(n)
rows_of_ident = defaultdict(set)
for n, ids in enumerate(row_ids):
    for x in ids:
        rows_of_ident[x].add(n)


def text_named(f):
    cls, method = f['cls'], f['method']
    if not re.match(r'^[A-Za-z_]\w*$', method) or method.startswith('operator'):
        return False
    if cls is None:
        return method in parts_of_ident or method in rows_of_ident
    if method == cls:
        return False  # constructors: the texts name the class, not a function
    if f'{cls}::{method}' in qualified_mentions:
        return True
    return bool(parts_of_ident.get(cls, set()) & parts_of_ident.get(method, set())) or \
        bool(rows_of_ident.get(cls, set()) & rows_of_ident.get(method, set()))


# Where the texts call a name: (part index, calling algorithm, class in context, the line) for each
# name an algorithm's text mentions after its head, or any other text mentions right after "call".
step_mentions = defaultdict(list)
head_re = re.compile(r'^\s*(?:[-*]\s+|\d+\.\s+)?\*?`([^`]+)`\*?\s*(?:\([^)]*\)\s*)*:\s*(.*)$')
call_re = re.compile(r'\bcall(?:s|ed|ing)?\b[^.;]{0,40}?`([^`]+)`')
BODY = ('algorithms', 'state and lifecycle', 'failure handling', 'interfaces and algorithms', 'concurrency')
for n, p in enumerate(parts):
    section = ''
    alg = None
    ctx = None
    step = ''
    for l in p['lines']:
        sec = re.match(r'^\*\*([^*]+)\*\*\s*$', l.strip())
        if sec:
            section = sec.group(1).strip().lower()
            alg = ctx = None
            continue
        if section not in BODY:
            for span in call_re.findall(l):
                for x in re.findall(r'[A-Za-z_]\w*', span):
                    step_mentions[x].append((n, None, None, '', l))
            continue
        sm = re.match(r'^\s*(\d+)\.\s', l)
        if sm:
            step = 'step ' + sm.group(1)
        h = head_re.match(l)
        if h:
            step = ''
        body = l
        if h:
            name = h.group(1).strip()
            body = h.group(2)
            if re.fullmatch(r'[A-Za-z_]\w*', name) and name in class_names:
                ctx, alg = name, name
            elif ctx and re.fullmatch(r'[A-Za-z_]\w*', name) and l.lstrip().startswith('-'):
                alg = ctx + '::' + name
            else:
                alg = name
                q = re.findall(r'\w+(?:::\w+)+', name)
                ctx = q[0].split('::')[-2] if q else ctx
        ids, _ = tick_idents(body)
        for x in ids:
            step_mentions[x].append((n, alg, ctx, step, l))


def alg_key(alg):
    if not alg:
        return None, None
    q = re.findall(r'\w+(?:::\w+)*', alg)
    if not q:
        return None, None
    parts_ = q[0].split('::')
    return (parts_[-2] if len(parts_) > 1 else None), parts_[-1]


def part_callers(f):
    """Where the texts call f: [(part, calling algorithm or None, line)], its own algorithm left out."""
    cls, method = f['cls'], f['method']
    found = []
    rel_names = relatives(cls) if cls else set()
    unique = not (definers[method] - (rel_names | {cls}))
    for n, alg, ctx, step, line in step_mentions.get(method, ()):
        acls, ameth = alg_key(alg)
        if ameth == method and (acls is None or cls is None or acls in rel_names):
            continue
        p = parts[n]
        if cls:
            ids, quals = tick_idents(line)
            named_here = bool(ids & rel_names) or (ctx in rel_names) or (acls in rel_names)
            if not named_here and not (unique and p['ids'] & rel_names):
                continue
        found.append((p['id'], alg, step, line))
    return found


# ---------------------------------------------------------------------------------------------
# Call sites in the game's own code.
def call_sites(f, unknown=None):
    """The sites that call f: (file, line, enclosing function). A member call of a name other classes
    define too, on a receiver whose class cannot be told, is no site: it goes to unknown instead."""
    cls, method = f['cls'], f['method']
    rel_names = relatives(cls) if cls else set()
    if cls is None:
        foreign = {c for c in definers[method] if c is not None}
    else:
        foreign = {c for c in definers[method] if c not in rel_names}
    sites = []
    if method == cls:
        # A subclass's constructor makes one too.
        for d in derived.get(cls, ()):
            for c in ctors.get(d, ()):
                sites.append((c['rel'], c['start'], c))
        names = [cls]
    else:
        names = [method]
    for name in names:
        for rel, pos in occurrences.get(name, ()):
            line = line_of(rel, pos)
            if rel == f['rel'] and f['start'] <= line <= f['end']:
                continue
            kind, quals = site_kind(rel, pos, name)
            if method == cls:
                # Construction: 'new C', 'C(...)', 'C{...}', 'C x', make_unique<C>, a base initialiser.
                text = clean[rel]
                after = text[pos + len(name):pos + len(name) + 3].lstrip()
                made_by = re.search(r'(?:make_\w+|emplace\w*|Create\w*|New\w*|Make\w*|Register\w*|Install\w*)'
                                    r'<\s*$', text[max(0, pos - 40):pos])
                if (after[:2] == '::' or after[:1] in ('*', '&', '>', ')', ',')) and not made_by:
                    continue
                encl = enclosing(rel, line)
                # Its own declarations and members, and mentions outside any function, make nothing.
                if encl is None and not desktop(rel):
                    continue
                if encl and encl['cls'] == cls and not re.search(
                        r'\bstatic\s+' + cls + r'\b|\bnew\s+' + cls + r'\b|<\s*' + cls + r'\s*>', text[line_starts[rel][line - 1]:pos + len(name) + 2]):
                    continue  # its own members name it; a singleton made there still counts
                if kind == 'decl' and not re.match(r'\s*\w+\s*[({;=]', text[pos + len(name):pos + len(name) + 40]):
                    continue
                sites.append((rel, line, encl))
                continue
            if kind in ('decl', 'other'):
                continue
            encl = enclosing(rel, line)
            if kind == 'pointer' and cls is not None:
                # A static member handed on as a pointer from its own class's code.
                if (encl and encl['cls'] in rel_names) or (encl is None and companion_idents(rel) & rel_names):
                    sites.append((rel, line, encl))
                continue
            if cls is None:
                if quals and quals[-1] in class_names:
                    continue
                text = clean[rel]
                k = pos
                while k > 0 and text[k - 1] in ' \t':
                    k -= 1
                if text[k - 1:k] == '.' or text[k - 2:k] == '->':
                    continue
                sites.append((rel, line, encl))
                continue
            if quals:
                if quals[-1] in rel_names:
                    sites.append((rel, line, encl))
                continue
            text = clean[rel]
            k = pos
            while k > 0 and text[k - 1] in ' \t\n':
                k -= 1
            member_access = text[k - 1:k] == '.' or text[k - 2:k] == '->'
            if not member_access:
                # An unqualified call: a member of the enclosing class (or a free function).
                if encl and encl['cls'] in rel_names:
                    sites.append((rel, line, encl))
                elif encl is None and (not foreign or companion_idents(rel) & rel_names):
                    sites.append((rel, line, encl))
                continue
            if not foreign:
                sites.append((rel, line, encl))
                continue
            types = receiver_types(rel, pos)
            if types & rel_names:
                sites.append((rel, line, encl))
            elif not types and unknown is not None:
                unknown.append((rel, line))
    return sites


# ---------------------------------------------------------------------------------------------
# Reasons.
CONTENT = [
    (re.compile(r'Bike'), 'no motorbike model'),
    (re.compile(r'Boat|Jetski|Hull(?!s)'), 'no boat in its missions'),
    (re.compile(r'Tractor|Trailer'), 'no tractor unit or trailer'),
    (re.compile(r'Rail|Train|Tram\b|Crane|LoopTrack|PathTrack'), 'no rail line, track vehicle or container crane'),
    (re.compile(r'Movie|CutScene|Cutscene|Subtitle'), 'no cut-scene movie in mission 1'),
]
DEBUG = re.compile(r'Debug')
lc = lambda rel, line: line_counts.get(rel, {}).get(line)
desktop = lambda rel: rel.startswith(('platform/desktop/', 'platform/entry/'))

memo = {}
active = set()

# Classes made by an id: the static registrations of the factories.
registrations = {}
reg_re = re.compile(r'VELKOR_REGISTER_(OBJECT|SERVICE|SWITCH_SERVICE|SIM_OBJECT|PROVIDER_FACE)\s*\(([^;]*)\)\s*;')
for rel, text in clean.items():
    for m in reg_re.finditer(text):
        args = [a.strip() for a in m.group(2).split(',')]
        kind = m.group(1)
        if kind == 'OBJECT':
            ident, made = args[0], ','.join(args[1:])
        elif kind == 'SERVICE':
            ident, made = args[0], ','.join(args[1:])
        elif kind == 'SWITCH_SERVICE':
            ident, made = args[2], ','.join(args[3:])
        elif kind == 'SIM_OBJECT':
            ident, made = args[1], args[0]
        else:
            ident, made = args[0], args[1]
        space = 'ObjectId' if kind in ('OBJECT', 'SIM_OBJECT') else 'ServiceId'
        for c in re.findall(r'[A-Za-z_]\w*', made):
            if c in class_names:
                registrations.setdefault(c, (space, ident, rel, line_of(rel, m.start())))


def fkey(f):
    return (f['rel'], f['start'], f['name'])


def where(rel, line):
    return f'{rel}:{line}'


def reason(f):
    """(kind, root text, chain) for an unexecuted function: chain runs from f through the unreached
    callers (or the constructor of a class never made) to the function the root text is about."""
    k = fkey(f)
    if k in memo:
        return memo[k]
    if k in active:
        return ('cycle', 'reached only through a cycle of unreached callers', [f])
    active.add(k)
    r = compute(f)
    active.discard(k)
    memo[k] = r
    return r


def compute(f):
    cls, method = f['cls'], f['method']
    if f['rel'].startswith('platform/headless/'):
        return ('headless', 'the headless backend (tests only); in play the desktop backend answers', [f])
    if cls and method != cls and not method.startswith('~') and ctors.get(cls) and \
            all(c['count'] == 0 for c in ctors[cls]):
        rc, rt, chain = reason(ctors[cls][0])
        return ('no-instance:' + rc.split(':')[-1], rt, [f] + chain)
    unknown = []
    sites = call_sites(f, unknown)
    if not sites and unknown:
        rel, line = unknown[0]
        more = f' and {len(unknown) - 1} more' if len(unknown) > 1 else ''
        return ('receiver-unknown', f'no call known to reach it: {method} is called only where the receiver\'s class '
                f'is not told ({where(rel, line)}{more}), which may be another class\'s', [f])
    if not sites and method == cls:
        reg = registrations.get(cls)
        if reg:
            space, ident, rel, line = reg
            asks = [(r, line_of(r, p)) for r, p in occurrences.get(ident, ())
                    if clean[r][max(0, p - len(space) - 3):p].rstrip().endswith(space + '::') and
                    (r, line_of(r, p)) != (rel, line)]
            sites = [(r, l, enclosing(r, l)) for r, l in asks]
            if not sites:
                return ('data-id', f'registered as {space}::{ident} ({where(rel, line)}) and made only by that id '
                        f'read from data, which the runs\' data never names', [f])
    if not sites and method == cls:
        subs = sorted(d for d in closure(cls, derived) if d in registrations)
        if subs:
            space = registrations[subs[0]][0]
            return ('data-id', f'made only as its subclasses {", ".join(subs)}, each only by its {space} read from '
                    f'data, which the runs\' data never names', [f])
        made = [(p['id'], l) for p in parts for l in p['lines']
                if re.search(r'\b(?:[Cc]reat|[Mm]ak|[Cc]onstruct|[Nn]ew)\w*\b[^.;]{0,30}`' + re.escape(cls) + '`', l)]
        if made:
            said = re.sub(r'\s+', ' ', made[0][1].strip())[:80]
            return ('wiring-gap', f'{made[0][0]} makes one ("{said}"); no game code does', [f])
        return ('no-caller', 'nothing in the game makes one, nor does any design text', [f])
    if not sites:
        pc = part_callers(f)
        if pc:
            pid, alg, label_, line = next((c for c in pc if c[1]), pc[0])
            more = f' (and {len(pc) - 1} more steps)' if len(pc) > 1 else ''
            step = f'{pid}' + (f' {label_}' if label_ else '')
            if not alg:
                said = re.sub(r'\s+', ' ', line.strip())[:80]
                return ('wiring-gap', f'{step} calls it ("{said}"){more}; no game code does', [f])
            acls, ameth = alg_key(alg)
            game = [g for g in funcs if g['method'] == ameth and (acls is None or g['cls'] == acls)]
            if game:
                g = game[0]
                return ('wiring-gap', f'{step} calls it from {alg}{more}; the game\'s {g["display"]} '
                        f'({where(g["rel"], g["start"])}) does not', [f])
            if ameth in occurrences:
                return ('wiring-gap', f'{step} calls it from {alg}{more}; the game\'s {alg} does not '
                        f'(and nothing compiles {ameth} into the runs)', [f])
            return ('wiring-gap', f'{step} calls it from {alg}{more}; the game has no {alg}', [f])
        return ('no-caller', 'no caller in the game or the design texts', [f])
    cond, dispatched, unreached, tables, desk = [], [], [], [], []
    for rel, line, encl in sites:
        if desktop(rel):
            desk.append((rel, line))
        elif encl is None:
            tables.append((rel, line))
        elif encl['count'] > 0:
            n = lc(rel, line)
            if n is not None and n > 0:
                dispatched.append((rel, line, encl))
            else:
                cond.append((rel, line, encl))
        else:
            unreached.append((rel, line, encl))
    if cond:
        rel, line, encl = cond[0]
        more = f' ({len(cond) - 1} more such calls)' if len(cond) > 1 else ''
        return ('condition', f'behind a condition the runs do not meet: {encl["display"]} runs, its call at '
                f'{where(rel, line)} does not{more}', [f])
    if desk:
        rel, line = desk[0]
        return ('desktop', f'called only from the desktop backend ({where(rel, line)}), not in the in-process runs',
                [f])
    if unreached:
        # Follow the caller whose own reason is most telling: a wiring gap, then a condition; the
        # shorter chain among equals.
        order = ['condition', 'data-id', 'wiring-gap', 'desktop', 'no-caller', 'dispatched', 'table', 'headless']
        best = None
        for rel, line, encl in unreached:
            rc, rt, chain = reason(encl)
            rank = (next((i for i, o in enumerate(order) if rc.endswith(o)), len(order)), len(chain))
            if best is None or rank < best[0]:
                best = (rank, rc, rt, chain)
        _, rc, rt, chain = best
        return ('via:' + rc.split(':')[-1], rt, [f] + chain)
    if dispatched:
        rel, line, encl = dispatched[0]
        others = (definers[method] & relatives(cls)) - {cls} if cls else set()
        if others:
            return ('dispatched', f'its call at {where(rel, line)} (in {encl["display"]}, which runs) goes to '
                    f'another class\'s {method} (of {len(others)}), never a {cls}\'s', [f])
        return ('condition', f'behind a condition the runs do not meet: {encl["display"]} runs the line of its call '
                f'at {where(rel, line)}, not the call (a test or short cut on that line)', [f])
    rel, line = tables[0]
    return ('table', f'named at {where(rel, line)} outside any function the runs compile (a table, or a template '
            f'or inline nothing instantiates)', [f])


def render(rt, chain):
    if len(chain) == 1:
        return rt
    hops = []
    for prev, cur in zip(chain, chain[1:]):
        if cur['cls'] and cur['method'] == cur['cls'] and prev['cls'] == cur['cls']:
            hops.append(f'no {cur["cls"]} is made')
        else:
            hops.append(cur['display'])
    if len(hops) > 4:
        hops = hops[:2] + ['...'] + hops[-1:]
    last = chain[-1]
    tail = 'its constructor' if last['cls'] and last['method'] == last['cls'] else last['display']
    return f'unreached through {" <- ".join(hops)}; {tail}: {rt}'


def final(f):
    rc, rt, chain = reason(f)
    text = render(rt, chain)
    # The content a function belongs to shows in its own name or file, or in the root of its chain.
    names = ' '.join(x['display'] + ' ' + x['rel'] for x in (chain[0], chain[-1]))
    if rc.endswith('data-id'):
        names += ' ' + rt
    for rx, what in CONTENT:
        if rx.search(names):
            return ('content: ' + what, f'the test city lacks the content: {what} ({text})')
    if DEBUG.search(names):
        return ('debug-only', f'a debug-only path ({text})')
    return (rc, text)


LABELS = {
    'wiring-gap': 'WIRING GAP: a design text calls it, no game code does',
    'no-caller': 'no caller in the game or the design texts',
    'condition': 'behind a condition the runs do not meet (its caller runs, the call does not)',
    'dispatched': 'its calls run, on another class\'s override (no object of its class reaches them)',
    'desktop': 'called only from the desktop backend',
    'table': 'referenced only outside a function',
    'headless': 'the headless backend (tests only)',
    'data-id': 'made only by a factory id read from data the runs never name',
    'cycle': 'reached only through a cycle of unreached callers',
    'debug-only': 'a debug-only path',
    'receiver-unknown': 'no call known: its name is called only on receivers of a class not told',
}


def label(rc):
    if rc.startswith('content: '):
        return 'the test city lacks the content: ' + rc[len('content: '):]
    root = rc.split(':')[-1]
    how = ''
    if rc.startswith(('via:', 'no-instance:')):
        how = ', at the end of a chain of unreached callers'
    return LABELS.get(root, root) + how


# One entry per definition (overloads and object copies folded by file, line and name).
by_key = {}
for f in funcs:
    k = (f['rel'], f['start'], f['display'])
    if k not in by_key:
        by_key[k] = dict(f)
    else:
        by_key[k]['count'] += f['count']
        by_key[k]['end'] = max(by_key[k]['end'], f['end'])
executed = {k for k, f in by_key.items() if f['count'] > 0}
for f in funcs:  # a function any copy ran counts as run for its callers' sake
    if (f['rel'], f['start'], f['display']) in executed:
        f['count'] = max(f['count'], 1)

never = [f for k, f in sorted(by_key.items()) if f['count'] == 0]
named = [f for f in never if text_named(f)]
rows = []
counts = defaultdict(int)
gaps = []
for f in named:
    rc, rt = final(f)
    counts[label(rc)] += 1
    rows.append(f'{where(f["rel"], f["start"])} {f["display"]}: {rt}')
    if rc == 'wiring-gap':
        gaps.append(rows[-1])

with open(out_path, 'w') as o:
    o.write(f'# Play coverage: {len(never)} of {len(by_key)} game functions no end-to-end run executes;\n')
    o.write(f'# {len(named)} of them carry a name the design texts use (Class::Method in the texts or the names list).\n')
    o.write('# Each reason rests on the call sites found in the game\'s own sources and the counters of the runs.\n')
    o.write('# Counts by class of reason:\n')
    for k, v in sorted(counts.items(), key=lambda kv: -kv[1]):
        o.write(f'#   {v:5d}  {k}\n')
    o.write('#\n# Wiring gaps (a design text calls it, no game code does):\n')
    for g in gaps:
        o.write(f'#   {g}\n')
    o.write('\n')
    for r in rows:
        o.write(r + '\n')
print(f'play-coverage: {len(named)} of the {len(never)} unexecuted carry a design text\'s name; '
      f'{len(gaps)} wiring gaps -> {out_path}')
