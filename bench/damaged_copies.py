"""Seeded damaged copies of corpus files, shared by bench/damage and bench/repair (and the repair tests).

Each kind of damage changes a file's bytes in place with a seeded random.Random and returns a Damage: what it
did, in words, and what it destroyed: whole pages, and single row slots (page, row) where only those rows'
bytes or offset entries were touched. The same file, kind and seed always give the same copy.

Some kinds aim at what a file holds (a table's rows, its definition, its usage maps): they take the facts
ordovane-bench-row-pages printed for the undamaged file (Facts below). Kinds that also run without facts
draw exactly as they did before facts existed, so bench/damage's copies stay the same.
"""

import json
import random
import struct
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = (ROOT / ".." / "shared" / "corpus").resolve()


class Damage:
    """What one kind of damage did: `what` for people, `pages` and `slots` destroyed."""

    def __init__(self, what, pages=(), slots=()):
        self.what = what
        self.pages = set(pages)
        self.slots = set(tuple(s) for s in slots)

    def __str__(self):
        return self.what


class Facts:
    """The undamaged file's user tables and live rows, from the JSON lines of ordovane-bench-row-pages."""

    def __init__(self, lines):
        self.tables, self.rows, self.errors = {}, [], []
        for line in lines:
            o = json.loads(line)
            if "table" in o:
                self.tables[o["table"]] = o
            elif "row" in o:
                self.rows.append(o)
            elif "table_error" in o:
                self.errors.append(o)
        self.data_pages = sorted({p for t in self.tables.values() for p in t["data_pages"]})
        self.long_value_pages = sorted({s[0] for r in self.rows for s in r["long_value_slots"]})
        # Pages holding the user tables' rows: the targets that cost rows when damaged.
        self.user_pages = sorted(set(self.data_pages) | set(self.long_value_pages))


def user_pages_or(pages, facts, rng):
    """With facts, half the time the pages of the user tables' rows (where damage costs rows), else `pages`."""
    if facts is not None and facts.user_pages and rng.random() < 0.5:
        return facts.user_pages
    return pages


# --- Layout facts the damage needs (page families: Jet3 with 2 KiB pages, Jet4/ACE with 4 KiB) ---------

class Layout:
    def __init__(self, jet3):
        self.jet3 = jet3
        self.page_size = 2048 if jet3 else 4096
        self.data_row_count = 8 if jet3 else 12
        self.data_row_table = 10 if jet3 else 14
        self.tdef_row_count = 12 if jet3 else 16
        self.tdef_max_cols = 21 if jet3 else 41
        self.tdef_var_cols = 23 if jet3 else 43
        self.tdef_col_count = 25 if jet3 else 45
        self.tdef_logical_index_count = 27 if jet3 else 47
        self.tdef_physical_index_count = 31 if jet3 else 51
        self.tdef_index_counts = 43 if jet3 else 63
        self.tdef_index_count_size = 8 if jet3 else 12
        self.column_block_size = 18 if jet3 else 25
        # Column descriptor fields: (name, offset in the block, width in bytes).
        self.column_fields = [("type", 0, 1), ("number", 1 if jet3 else 5, 2), ("var_index", 3 if jet3 else 7, 2),
                              ("flags", 13 if jet3 else 15, 1), ("fixed_offset", 14 if jet3 else 21, 2),
                              ("length", 16 if jet3 else 23, 2)]


def layout_of(data):
    return Layout(len(data) > 0x14 and data[0x14] == 0)


def u16(b, at):
    return struct.unpack_from("<H", b, at)[0]


def u32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def put(b, at, width, value):
    b[at:at + width] = (value & ((1 << (8 * width)) - 1)).to_bytes(width, "little")


def pages_of_type(data, L, types):
    n = len(data) // L.page_size
    return [p for p in range(1, n) if data[p * L.page_size] in types]


STRUCTURE_PAGES = (0x01, 0x02, 0x03, 0x04, 0x05)


# --- The kinds of damage: each changes `data` in place and returns a Damage ------------------------------

def flipped_bytes(data, L, rng):
    pages = pages_of_type(data, L, STRUCTURE_PAGES) or [0]
    done, touched = [], set()
    for _ in range(rng.randint(1, 16)):
        p = rng.choice(pages)
        at = p * L.page_size + rng.randrange(L.page_size)
        if at >= len(data):
            continue
        x = rng.randint(1, 255)
        data[at] ^= x
        touched.add(p)
        done.append(f"{at:#x}^{x:#04x}")
    return Damage("bytes " + " ".join(done), pages=touched)


def zeroed_page(data, L, rng, facts=None):
    pages = pages_of_type(data, L, STRUCTURE_PAGES)
    p = rng.choice(user_pages_or(pages, facts, rng))
    kind = data[p * L.page_size]
    data[p * L.page_size:(p + 1) * L.page_size] = bytes(L.page_size)
    return Damage(f"page {p} (type {kind:#04x}) zeroed", pages={p})


def duplicated_page(data, L, rng, facts=None):
    pages = pages_of_type(data, L, STRUCTURE_PAGES)
    src = rng.choice(user_pages_or(pages, facts, rng))
    targets = user_pages_or(pages, facts, rng)
    dst = rng.choice(targets)
    while dst == src and len(targets) > 1:
        dst = rng.choice(targets)
    ps = L.page_size
    data[dst * ps:(dst + 1) * ps] = data[src * ps:(src + 1) * ps]
    return Damage(f"page {src} (type {data[src * ps]:#04x}) copied over page {dst}", pages={dst})


def truncated_mid_page(data, L, rng):
    n = len(data) // L.page_size
    cut = rng.randrange(1, n) * L.page_size + rng.randrange(1, L.page_size)
    del data[cut:]
    return Damage(f"cut to {cut} bytes (inside page {cut // L.page_size} of {n})", pages=range(cut // L.page_size, n))


def truncated_at_page(data, L, rng):
    n = len(data) // L.page_size
    keep = rng.randrange(1, n)
    del data[keep * L.page_size:]
    return Damage(f"cut to {keep} of {n} pages", pages=range(keep, n))


def header_bytes(data, L, rng):
    done = []
    for _ in range(rng.randint(1, 4)):
        at = rng.randrange(0x100)
        data[at] = rng.randrange(256)
        done.append(f"{at:#x}={data[at]:#04x}")
    return Damage("header " + " ".join(done), pages={0})


def wild_value(rng, width, near=None):
    """A value for a field: an edge of its range, a small number, near a given size, or anything."""
    top = (1 << (8 * width)) - 1
    choices = [0, 1, top, top // 2 + 1, rng.randrange(16), rng.randrange(top + 1)]
    if near is not None:
        choices += [max(0, near + rng.randint(-4, 4))]
    return rng.choice(choices)


def table_definition(data, L, rng):
    ps = L.page_size
    tdefs = pages_of_type(data, L, (0x02,))
    continuations = {u32(data, p * ps + 4) for p in tdefs}
    first_pages = [p for p in tdefs if p not in continuations] or tdefs
    for _ in range(20):
        p = rng.choice(first_pages)
        base = p * ps
        cols = u16(data, base + L.tdef_col_count)
        physical = u32(data, base + L.tdef_physical_index_count)
        start = L.tdef_index_counts + physical * L.tdef_index_count_size
        # Mostly the columns: their fields are what rows are split by.
        if cols and rng.random() < 0.8:
            c = rng.randrange(cols)
            at = start + c * L.column_block_size
            if at + L.column_block_size > ps:
                continue
            name, off, width = rng.choice(L.column_fields)
            old = int.from_bytes(data[base + at + off:base + at + off + width], "little")
            if name == "type":
                new = rng.choice([0, 255, rng.randrange(0x15, 256), rng.randrange(1, 0x15)])
            elif name == "flags":
                new = old ^ rng.choice([0x01, 0x04, 0x40, rng.randrange(1, 256)])
            else:
                new = wild_value(rng, width, near=old)
            if new == old:
                new = old ^ 0x1
            put(data, base + at + off, width, new)
            return Damage(f"table definition page {p}, column {c}: {name} {old} -> {new}", pages={p})
        field, width = rng.choice([(L.tdef_col_count, 2), (L.tdef_var_cols, 2), (L.tdef_max_cols, 2),
                                   (L.tdef_physical_index_count, 4), (L.tdef_logical_index_count, 4),
                                   (L.tdef_row_count, 4)])
        old = int.from_bytes(data[base + field:base + field + width], "little")
        new = wild_value(rng, width, near=old)
        if new == old:
            new = old ^ 0x1
        put(data, base + field, width, new)
        return Damage(f"table definition page {p}, field at {field}: {old} -> {new}", pages={p})
    return Damage("no table definition field found")


def row_offset(data, L, rng):
    ps = L.page_size
    pages = [p for p in pages_of_type(data, L, (0x01,)) if u16(data, p * ps + L.data_row_count) > 0]
    p = rng.choice(pages)
    base = p * ps
    rows = u16(data, base + L.data_row_count)
    if rng.random() < 0.15:
        new = rng.choice([rows + 1, rows + rng.randint(2, 600), 0xFFFF])
        put(data, base + L.data_row_count, 2, new)
        return Damage(f"data page {p}: row count {rows} -> {new}", pages={p})
    slot = rng.randrange(rows)
    at = base + L.data_row_table + 2 * slot
    old = u16(data, at)
    offset, flags = old & 0x1FFF, old & 0xE000
    table_end = L.data_row_table + 2 * rows
    previous = u16(data, at - 2) & 0x1FFF if slot > 0 else ps
    new_offset = rng.choice([0, ps - 1, ps + rng.randrange(0x2000 - ps) if ps < 0x2000 else ps - 1,
                             rng.randrange(table_end), previous, previous + rng.randint(1, 64),
                             max(0, offset + rng.randint(-8, 8)), rng.randrange(0x2000)])
    new_flags = rng.choice([flags, flags, 0x4000, 0x8000, 0xC000, 0x2000])
    new = (new_flags | (new_offset & 0x1FFF)) & 0xFFFF
    if new == old:
        new ^= 0x1
    put(data, at, 2, new)
    return Damage(f"data page {p}, row {slot} of {rows}: offset word {old:#06x} -> {new:#06x}", pages={p})


def plain_files(churned=False):
    """The corpus files that open without a password or decryption, and with `churned` the large churned
    ones too."""
    files = []
    for line in (CORPUS / "MANIFEST.tsv").read_text().splitlines()[1:]:
        cols = line.split("\t")
        name, password, encryption = cols[0], cols[3], cols[4]
        if password or encryption or (name.startswith("bloated/") and not churned):
            continue
        files.append(CORPUS / name)
    return files


# --- Kinds aimed at what the file holds (they need Facts) --------------------------------------------------

class NotApplicable(Exception):
    """The file holds nothing this kind can damage (no user rows, no index page, ...)."""


def need(facts, what):
    if facts is None or not what:
        raise NotApplicable("nothing to damage")
    return what


def row_span(data, L, page, row):
    """File offsets [start, end) of row `row` on data page `page`: rows grow down, so a row ends where the one
    before it starts."""
    base = page * L.page_size
    start = u16(data, base + L.data_row_table + 2 * row) & 0x1FFF
    end = L.page_size if row == 0 else u16(data, base + L.data_row_table + 2 * (row - 1)) & 0x1FFF
    return base + start, base + end


def row_parts(data, L, start, end):
    """The structure at the two ends of a row: (count width, null mask bytes, variable table bytes)."""
    width = 1 if L.jet3 else 2
    if end - start < width:
        return None
    columns = data[start] if L.jet3 else u16(data, start)
    mask = (columns + 7) // 8
    at = end - mask - width
    if at < start + width:
        return None
    var_count = data[at] if L.jet3 else u16(data, at)
    var_table = width + (var_count + 1) * width
    if end - mask - var_table < start + width:
        return None
    return width, mask, var_table


def flip_bit(data, at, rng):
    bit = 1 << rng.randrange(8)
    data[at] ^= bit
    return f"{at:#x}^{bit:#04x}"


def row_structure(data, L, rng, facts=None):
    """One bit of a row's structure: its offset entry (which costs the page), column count, variable-offset
    table or null mask (which cost the row)."""
    rows = need(facts, facts and facts.rows)
    ps = L.page_size
    for _ in range(50):
        r = rng.choice(rows)
        (hp, hr), (bp, br) = r["slots"][0], r["slots"][-1]
        start, end = row_span(data, L, bp, br)
        parts = row_parts(data, L, start, end)
        if parts is None:
            continue
        width, mask, var_table = parts
        part = rng.choice(["offset entry", "column count", "variable offsets", "null mask"])
        if part == "offset entry":
            # The offset table is the page's own structure (an entry bounds two rows, and a reader that
            # finds the table out of order cannot trust any of it): the page counts as destroyed.
            at = hp * ps + L.data_row_table + 2 * hr + rng.randrange(2)
            return Damage(f"row {hp}/{hr}: {part} {flip_bit(data, at, rng)}", pages={hp})
        if part == "column count":
            at = start + rng.randrange(width)
        elif part == "null mask":
            if mask == 0:
                continue
            at = end - mask + rng.randrange(mask)
        else:
            at = end - mask - var_table + rng.randrange(var_table)
        return Damage(f"row {bp}/{br}: {part} {flip_bit(data, at, rng)}", slots={(bp, br)})
    raise NotApplicable("no row with a structure to flip")


def value_bytes(data, L, rng, facts=None):
    """One bit of a row's values (between its column count and its variable-offset table). No tool can see
    this: Jet keeps no checksums. The row is counted as damaged; what comes out of it is 'altered'."""
    rows = need(facts, facts and facts.rows)
    for _ in range(50):
        r = rng.choice(rows)
        bp, br = r["slots"][-1]
        start, end = row_span(data, L, bp, br)
        parts = row_parts(data, L, start, end)
        if parts is None:
            continue
        width, mask, var_table = parts
        lo, hi = start + width, end - mask - var_table
        if L.jet3:
            hi -= (end - start - 1) // 256  # Jet3's jump table: one byte per 256 bytes of row
        if hi <= lo:
            continue
        return Damage(f"row {bp}/{br}: value byte {flip_bit(data, rng.randrange(lo, hi), rng)}", slots={(bp, br)})
    raise NotApplicable("no row with value bytes")


def table_definition_bits(data, L, rng, facts=None):
    """1 to 3 bits of a user table's definition, within its stated length on the first page."""
    tables = need(facts, facts and [t for t in facts.tables.values() if t["tdef_pages"]])
    t = rng.choice(tables)
    p = t["tdef_pages"][0]
    base = p * L.page_size
    limit = min(L.page_size, 8 + u32(data, base + 8))
    done = [flip_bit(data, base + rng.randrange(8, max(9, limit)), rng) for _ in range(rng.randint(1, 3))]
    return Damage(f"definition of {t['table']} (page {p}): " + " ".join(done), pages={p})


def index_page_bits(data, L, rng, facts=None):
    """1 to 8 bits of an index page, one of a user table's when there is one."""
    pages = need(facts, pages_of_type(data, L, (0x03, 0x04)))
    owners = {t["tdef_pages"][0] for t in facts.tables.values() if t["tdef_pages"]}
    mine = [p for p in pages if u32(data, p * L.page_size + 4) in owners]
    p = rng.choice(mine or pages)
    base = p * L.page_size
    done = [flip_bit(data, base + rng.randrange(1, L.page_size), rng) for _ in range(rng.randint(1, 8))]
    return Damage(f"index page {p} (type {data[base]:#04x}): " + " ".join(done), pages={p})


def map_slots(facts):
    """Every usage map row of the user tables: owned, free, index and long-value maps, with whose it is."""
    found = []
    for t in facts.tables.values():
        named = [("owned map", t["owned_map"]), ("free map", t["free_map"])]
        named += [("index map", s) for s in t["index_maps"]] + [("long-value map", s) for s in t["long_value_maps"]]
        found += [(f"{t['table']} {what}", tuple(s)) for what, s in named if s[0] != 0]
    return found


def usage_map_bits(data, L, rng, facts=None):
    """1 to 3 bits of a user table's usage map: in its map row, or in a bitmap page a reference map names."""
    maps = need(facts, facts and map_slots(facts))
    name, (p, r) = rng.choice(maps)
    start, end = row_span(data, L, p, r)
    if end <= start:
        raise NotApplicable("empty map row")
    if data[start] == 1 and rng.random() < 0.5:
        bitmap_pages = [u32(data, at) for at in range(start + 1, end - 3, 4)]
        bitmap_pages = [b for b in bitmap_pages if 0 < b < len(data) // L.page_size]
        if bitmap_pages:
            b = rng.choice(bitmap_pages)
            done = [flip_bit(data, b * L.page_size + rng.randrange(4, L.page_size), rng)
                    for _ in range(rng.randint(1, 3))]
            return Damage(f"{name} bitmap page {b}: " + " ".join(done), pages={b})
    done = [flip_bit(data, rng.randrange(start, end), rng) for _ in range(rng.randint(1, 3))]
    return Damage(f"{name} (row {p}/{r}): " + " ".join(done), slots={(p, r)})


def map_bit(data, L, start, end, page):
    """File offset and mask of `page`'s bit in the map row at [start, end), or None."""
    ps = L.page_size
    if data[start] == 0 and end - start >= 5:
        i = page - u32(data, start + 1)
        at = start + 5 + i // 8
        return (at, 1 << (i % 8)) if 0 <= i and at < end else None
    if data[start] == 1:
        per_page = (ps - 4) * 8
        slot_at = start + 1 + 4 * (page // per_page)
        if slot_at + 4 > end:
            return None
        b = u32(data, slot_at)
        i = page % per_page
        return (b * ps + 4 + i // 8, 1 << (i % 8)) if 0 < b < len(data) // ps else None
    return None


def left_open_unmapped_page(data, L, rng, facts=None):
    """Left open: a data page written, but its bit not yet set in its table's usage map. Nothing is lost."""
    tables = need(facts, facts and [t for t in facts.tables.values() if t["data_pages"] and t["owned_map"][0]])
    t = rng.choice(tables)
    page = rng.choice(t["data_pages"])
    start, end = row_span(data, L, *t["owned_map"])
    bit = map_bit(data, L, start, end, page) if end > start else None
    if bit is None or not data[bit[0]] & bit[1]:
        raise NotApplicable("page not found in its map")
    data[bit[0]] &= ~bit[1] & 0xFF
    return Damage(f"page {page} of {t['table']} left out of its usage map")


def left_open_row_count(data, L, rng, facts=None):
    """Left open: a user table's row count in its definition not yet updated. Nothing is lost."""
    tables = need(facts, facts and [t for t in facts.tables.values() if t["tdef_pages"]])
    t = rng.choice(tables)
    at = t["tdef_pages"][0] * L.page_size + L.tdef_row_count
    old = u32(data, at)
    new = max(0, old + rng.choice([-3, -1, 1, 2, 10]))
    if new == old:
        new = old + 1
    put(data, at, 4, new)
    return Damage(f"row count of {t['table']}: {old} -> {new}")


def left_open_torn_page(data, L, rng, facts=None):
    """Left open: a page of a table's rows half written (its second half still zeros), most often the file's
    last such page. The page's rows are lost."""
    pages = need(facts, facts and facts.user_pages)
    p = max(pages) if rng.random() < 0.5 else rng.choice(pages)
    ps = L.page_size
    data[p * ps + ps // 2:(p + 1) * ps] = bytes(ps - ps // 2)
    return Damage(f"page {p} torn: its second half zeros", pages={p})


def left_open_partial_append(data, L, rng, facts=None):
    """Left open: a new data page appended, only its first half on disk (the file ends inside it). Nothing
    of the original is lost; nothing of the half page may come back."""
    pages = need(facts, facts and facts.data_pages)
    p = rng.choice(pages)
    ps = L.page_size
    n = len(data) // ps
    data += data[p * ps:p * ps + ps // 2]
    return Damage(f"half a copy of page {p} appended as page {n}")


def undamaged(data, L, rng, facts=None):
    return Damage("none")


# The kinds bench/repair makes, in the order it prints them.
REPAIR_KINDS = ["truncated_mid_page", "truncated_at_page", "zeroed_page", "duplicated_page", "row_structure",
                "table_definition_bits", "index_page_bits", "usage_map_bits", "left_open_unmapped_page",
                "left_open_row_count", "left_open_torn_page", "left_open_partial_append", "value_bytes"]
# Kinds that take facts when they are given.
WITH_FACTS = {"zeroed_page", "duplicated_page"} | set(REPAIR_KINDS[4:])


def damaged_copy(source, kind, seed, facts=None, corpus=CORPUS):
    """The bytes of one damaged copy and its Damage; the same arguments always give the same copy (the seed
    takes the file's path in `corpus`). Raises NotApplicable when the file holds nothing the kind can damage."""
    data = bytearray(Path(source).read_bytes())
    rng = random.Random(f"{Path(source).relative_to(corpus)}|{kind}|{seed}")
    make = globals()[kind]
    damage = make(data, layout_of(data), rng, facts) if kind in WITH_FACTS or kind == "undamaged" else \
        make(data, layout_of(data), rng)
    return bytes(data), damage
