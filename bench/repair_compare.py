"""The rows a repair saved, against the undamaged file's: for bench/repair and the repair tests.

Rows come from ordovane-bench-row-pages (Facts). A row of the undamaged file is recoverable when none of its
pages or slots was destroyed (see row_lost); the output's rows are matched to the undamaged file's as
multisets per table, and what does not match exactly is classed as emptied, altered or invented.
"""

import csv
import io
import json
import subprocess
from collections import Counter, defaultdict
from pathlib import Path

from command_runs import run
from damaged_copies import ROOT, Facts

READERS = ROOT / "tests" / "readers"


# --- The rows of a file ---------------------------------------------------------------------------------

def list_rows(tool, path, timeout):
    """Facts of the file at `path` (user tables and their live rows), or (None, message)."""
    o = run(tool, [str(path)], timeout)
    if o.state in ("crash", "hang") or o.code not in (0, 1):
        return None, f"{o.state}: {o.message}"
    return Facts(o.out.splitlines()), ""


def row_lost(row, table_lost, damage):
    if table_lost:
        return True
    return any(s[0] in damage.pages or tuple(s) in damage.slots for s in row["slots"] + row["long_value_slots"])


def name_lost(t, damage):
    """The catalog row that names the table was destroyed (its slot, or a slot its overflow pointer leads to):
    a repair cannot know the table's name."""
    slots = t.get("catalog_slots", [t["catalog_slot"]])
    return any(s[0] in damage.pages or tuple(s) in damage.slots for s in slots)


def table_lost(t, damage):
    return any(p in damage.pages for p in t["tdef_pages"]) or name_lost(t, damage)


class TableTally:
    """One table's rows, the undamaged file's against the output's."""

    def __init__(self, name):
        self.name = name
        self.counts = Counter()
        self.missed, self.emptied, self.altered, self.invented = [], [], [], []


def emptied_match(out_row, orig_row, long_value):
    if len(out_row) != len(orig_row) or out_row == orig_row:
        return False
    return all(a == b or (lv and a in (None, "")) for a, b, lv in zip(out_row, orig_row, long_value))


def altered_match(out_row, orig_row):
    if len(out_row) != len(orig_row) or not out_row:
        return False
    return 2 * sum(a == b for a, b in zip(out_row, orig_row)) >= len(out_row)


def short_values(row, long_value):
    return len(row), tuple(x for x, lv in zip(row, long_value) if not lv)


def take_emptied(candidates, row, long_value):
    for pool, w in candidates:
        if pool[w] > 0 and emptied_match(row, w, long_value):
            pool[w] -= 1
            return w
    return None


def take(counter, pred):
    for v in counter:
        if counter[v] > 0 and pred(v):
            counter[v] -= 1
            return v
    return None


def compare(orig, damage, out):
    """Per table of the undamaged file: the tally of the output's rows against it. Output tables under names
    the undamaged file does not hold are compared with the table of the same column names."""
    tallies = {}
    rows_of = defaultdict(list)
    for r in orig.rows:
        rows_of[r["row"]].append(r)
    out_rows = defaultdict(list)
    for r in (out.rows if out else []):
        out_rows[r["row"]].append(tuple(r["values"]))
    by_columns = {tuple(c["name"] for c in t["columns"]): n for n, t in orig.tables.items()}
    out_tables = set(out.tables) | set(out_rows) if out else set()
    extra = {}
    for name in out_tables - set(orig.tables):
        cols = tuple(c["name"] for c in out.tables[name]["columns"]) if name in out.tables else ()
        extra[name] = by_columns.get(cols)
    for name, t in orig.tables.items():
        tally = TableTally(name)
        lost = table_lost(t, damage)
        recoverable, damaged = Counter(), Counter()
        slots_of = defaultdict(list)
        for r in rows_of[name]:
            v = tuple(r["values"])
            (damaged if row_lost(r, lost, damage) else recoverable)[v] += 1
            slots_of[v].append(r["slots"][0])
        got = Counter(out_rows.get(name, []))
        for other, target in extra.items():
            if target == name:
                got.update(out_rows[other])
        c = tally.counts
        c["rows"] = len(rows_of[name])
        c["recoverable"] = sum(recoverable.values())
        held = recoverable + damaged  # every row of the table, as the file holds them
        unmatched = []
        for v, n in got.items():
            a = min(n, recoverable[v])
            b = min(n - a, damaged[v])
            c["recovered"] += a
            c["beyond"] += b
            recoverable[v] -= a
            damaged[v] -= b
            rest = n - a - b
            if rest and v in held:
                tally.invented += [(v, "a copy beyond the rows the file holds")] * rest
            else:
                unmatched += [v] * rest
        long_value = [c_["long_value"] for c_ in t["columns"]]
        # Rows by their values outside long values: where a row with emptied long values is looked up.
        by_short = defaultdict(list)
        for pool in (recoverable, damaged):
            for w, n in pool.items():
                if n > 0:
                    by_short[short_values(w, long_value)].append((pool, w))
        for v in unmatched:
            w = take_emptied(by_short[short_values(v, long_value)], v, long_value)
            if w is not None:
                tally.emptied.append((v, w))
                continue
            w = take(damaged, lambda w: altered_match(v, w))
            if w is not None:
                tally.altered.append((v, w))
                continue
            tally.invented.append((v, "no such row"))
        for v, n in recoverable.items():
            if n > 0:
                tally.missed += [(v, slots_of[v][0])] * n
        c["missed"] = len(tally.missed)
        c["emptied"], c["altered"], c["invented"] = len(tally.emptied), len(tally.altered), len(tally.invented)
        c["lost"] = c["rows"] - c["recovered"] - c["beyond"]
        c["in_output"] = name in out_tables or name in extra.values()
        c["nameable"] = not name_lost(t, damage)
        tallies[name] = tally
    # Output tables matching no table of the undamaged file: every row invented.
    for name, target in extra.items():
        if target is None:
            tally = TableTally(name)
            tally.invented = [(tuple(v), "a table the file does not hold") for v in out_rows[name]]
            tally.counts["invented"] = len(tally.invented)
            tallies["(unknown) " + name] = tally
    return tallies


# --- The readers ----------------------------------------------------------------------------------------

def mdbtools_reads(path, counts, timeout):
    """'' when mdb-tables lists every table and mdb-export gives each its row count, else what went wrong."""
    try:
        p = subprocess.run(["mdb-tables", "-1", str(path)], capture_output=True, timeout=timeout)
        if p.returncode:
            return f"mdb-tables failed: {p.stderr.decode(errors='replace').strip()[:200]}"
        listed = set(p.stdout.decode("utf-8", "replace").splitlines())
        for table, n in counts.items():
            if table not in listed:
                return f"mdb-tables does not list {table}"
            p = subprocess.run(["mdb-export", "-e", "-b", "hex", str(path), table], capture_output=True, timeout=timeout)
            err = p.stderr.decode(errors="replace")
            # mdbtools goes on after these, printing what it could: the output is not whole for it.
            if p.returncode or "brute force" in err or "Unrecognized format" in err:
                return f"mdb-export {table}: exit {p.returncode} {err.strip()[:200]}"
            got = len(list(csv.reader(io.StringIO(p.stdout.decode("utf-8", "replace"), newline="")))) - 1
            if got != n:
                return f"mdb-export {table}: {got} rows, the output holds {n}"
    except subprocess.TimeoutExpired:
        return "mdbtools hung"
    return ""


def mdbreader_reads(path, counts, timeout, readers=READERS):
    """'' when mdb-reader reads every table whole and gives each its row count, else what went wrong."""
    script = str(Path(readers) / "export-json.mjs")
    try:
        p = subprocess.run(["node", script, "--row-counts", str(path)], capture_output=True, timeout=timeout)
        if p.returncode:
            return f"mdb-reader: {p.stderr.decode(errors='replace').strip()[-200:]}"
        got = json.loads(p.stdout)
        for table, n in counts.items():
            if table not in got:  # mdb-reader lists tables by its own idea of a system table
                one = subprocess.run(["node", script, str(path), table], capture_output=True, timeout=timeout)
                if one.returncode:
                    return f"mdb-reader {table}: {one.stderr.decode(errors='replace').strip()[-200:]}"
                got[table] = len(json.loads(one.stdout)["rows"])
            if got[table] != n:
                return f"mdb-reader {table}: {got[table]} rows, the output holds {n}"
    except subprocess.TimeoutExpired:
        return "mdb-reader hung"
    return ""
