#!/usr/bin/env python3
"""Catalog leftovers and odd global maps, one case per kind (scratch copies of corpus files patched by
leftover_fixtures, which says what each case expects). For each case: `info` and `check` succeed (the check
notes the leftover where the case names one), compaction succeeds and reports the permission rows it left
out, the output passes the check with nothing to note, mdbtools, mdb-reader and ordovane-cli read the same
rows in the output as in the source (the rows the case drops and the Ids it moves excepted, and checked:
exactly those rows are gone, the Ids read as expected in all three readers), and compacting the output
again gains nothing.

Usage: leftovers.py ORDOVANE_CLI LEFTOVER_FIXTURES CORPUS_DIR READERS_DIR
"""
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compact_corpus import ID_COLUMNS  # noqa: E402  the columns that hold table Ids

csv.field_size_limit(1 << 30)


def run(cmd):
    return subprocess.run(cmd, capture_output=True)


def mdb_export(path, table):
    """(header, rows) as mdb-export prints them."""
    out = run(["mdb-export", "-b", "hex", path, table])
    rows = list(csv.reader(io.StringIO(out.stdout.decode("latin-1"), newline="")))
    return (rows[0], rows[1:]) if rows else ([], [])


def without(header, rows, table, keep=lambda row: True):
    """Rows that `keep` accepts, sorted, with the table-Id columns left out."""
    skip = {i for i, c in enumerate(header) if f"{table}.{c}".lower() in {s.lower() for s in ID_COLUMNS}}
    return sorted("\x1f".join(v for i, v in enumerate(r) if i not in skip) for r in rows if keep(r))


def reader_json(readers, path, table):
    out = run(["node", os.path.join(readers, "export-json.mjs"), path, table])
    return json.loads(out.stdout) if out.returncode == 0 else None


def dump_tables(dump, readers, path):
    out = run(["node", dump, readers, path, ""] + ID_COLUMNS)
    if out.returncode != 0:
        return None
    return {d["table"]: d["rows"] for d in map(json.loads, out.stdout.decode("utf-8").splitlines())}


def check_level(cli, path):
    r = run([cli, "check", "--json", path])
    doc = json.loads(r.stdout.decode("utf-8").splitlines()[0]) if r.stdout else {}
    return r.returncode, doc


def compare_readers(cli, readers, dump, case, src, out):
    problems = []
    dropped, ids = case.get("dropped"), case.get("ids")
    tables = sorted(t for t in run(["mdb-tables", "-1", "-S", src]).stdout.decode("latin-1").split("\n") if t)
    if tables != sorted(t for t in run(["mdb-tables", "-1", "-S", out]).stdout.decode("latin-1").split("\n") if t):
        problems.append("mdbtools lists other tables in the output")
    for t in tables:
        ha, ra = mdb_export(src, t)
        hb, rb = mdb_export(out, t)
        keep = lambda r: True
        if dropped and t == dropped["table"]:
            col = ha.index(dropped["column"])
            gone = [r for r in ra if r[col] == str(dropped["value"])]
            if len(gone) != dropped["rows"]:
                problems.append(f"the source has {len(gone)} rows of {t} to drop, expected {dropped['rows']}")
            if any(r[hb.index(dropped["column"])] == str(dropped["value"]) for r in rb):
                problems.append(f"the output keeps rows of {t} naming {dropped['value']}")
            keep = lambda r: r[col] != str(dropped["value"])
        if without(ha, ra, t, keep) != without(hb, rb, t):
            problems.append(f"mdbtools reads other rows in {t}")
        if ids and t == ids["table"]:
            before = [r[ha.index(ids["column"])] for r in ra].count(str(ids["before"]))
            after = [r[hb.index(ids["column"])] for r in rb].count(str(ids["after"]))
            if before != 1 or after != 1:
                problems.append(f"mdbtools: {t}.{ids['column']} holds {ids['before']} {before} times in the source, "
                                f"{ids['after']} {after} times in the output; expected once each")

    da, db = dump_tables(dump, readers, src), dump_tables(dump, readers, out)
    if da is None or db is None:
        problems.append("mdb-reader does not read the source or the output")
    else:
        for t in sorted(set(da) | set(db)):
            if dropped and t == dropped["table"]:
                continue  # compared below, with the column that decides
            if da.get(t) != db.get(t):
                problems.append(f"mdb-reader reads other rows in {t}")
    if dropped:
        a, b = reader_json(readers, src, dropped["table"]), reader_json(readers, out, dropped["table"])
        if a is None or b is None:
            problems.append(f"mdb-reader does not read {dropped['table']}")
        else:
            names = [c["name"] for c in a["columns"]]
            col = names.index(dropped["column"])
            strip = lambda rows: sorted(json.dumps(r[:col] + r[col + 1:]) for r in rows)
            kept = [r for r in a["rows"] if r[col] != str(dropped["value"])]
            if len(a["rows"]) - len(kept) != dropped["rows"] or strip(kept) != strip(b["rows"]):
                problems.append(f"mdb-reader reads other rows in {dropped['table']} than the source's less those dropped")
    if ids:
        b = reader_json(readers, out, ids["table"])
        col = [c["name"] for c in b["columns"]].index(ids["column"]) if b else None
        if b is None or [r[col] for r in b["rows"]].count(str(ids["after"])) != 1:
            problems.append(f"mdb-reader does not read {ids['after']} in {ids['table']}.{ids['column']}")
        e = run([cli, "export", out, ids["table"]])
        rows = list(csv.reader(io.StringIO(e.stdout.decode("utf-8"), newline="")))
        if e.returncode != 0 or [r[rows[0].index(ids["column"])] for r in rows[1:]].count(str(ids["after"])) != 1:
            problems.append(f"ordovane-cli does not export {ids['after']} in {ids['table']}.{ids['column']}")
    for t in run([cli, "tables", src]).stdout.decode("utf-8").splitlines():
        if run([cli, "export", src, t]).stdout != run([cli, "export", out, t]).stdout:
            problems.append(f"ordovane-cli exports other rows of {t}")
    return problems


def main():
    cli, fixtures, corpus, readers = sys.argv[1:5]
    readers = os.path.abspath(readers)
    dump = os.path.join(os.path.dirname(os.path.abspath(__file__)), "compact_dump.mjs")
    work = tempfile.mkdtemp(prefix="ordovane-leftovers-")
    failures = []
    try:
        made = run([fixtures, corpus, work])
        if made.returncode != 0:
            print("the fixtures were not made:", made.stderr.decode(errors="replace"))
            return 1
        for case in map(json.loads, made.stdout.decode("utf-8").splitlines()):
            problems = []
            src = case["file"]
            if run([cli, "info", src]).returncode != 0:
                problems.append("info fails")
            code, doc = check_level(cli, src)
            if code != 0 or doc.get("health") not in ("ok", "notes"):
                problems.append(f"check fails: {doc.get('error_message') or doc.get('findings')}")
            elif "note" in case and not any(case["note"] in n for n in doc.get("notes") or []):
                problems.append(f"check does not note {case['note']}: {doc.get('notes')}")
            out1, out2 = src + ".1" + os.path.splitext(src)[1], src + ".2" + os.path.splitext(src)[1]
            r = run([cli, "compact", "--json", "--output", out1, src])
            result = json.loads(r.stdout.decode("utf-8").splitlines()[0]) if r.stdout else {}
            if r.returncode != 0 or result.get("status") != "ok":
                problems.append(f"compact fails: {result.get('error_message') or r.stderr.decode(errors='replace')}")
            else:
                dropped = case["dropped"]["rows"] if "dropped" in case else 0
                if result.get("dropped_permission_rows") != dropped:
                    problems.append(f"compact reports {result.get('dropped_permission_rows')} dropped permission rows, "
                                    f"expected {dropped}")
                code, doc = check_level(cli, out1)
                if code != 0 or doc.get("health") != "ok":
                    problems.append(f"the output's check is {doc.get('health')}: {doc.get('findings')} {doc.get('notes')}")
                problems += compare_readers(cli, readers, dump, case, src, out1)
                r = run([cli, "compact", "--json", "--output", out2, out1])
                again = json.loads(r.stdout.decode("utf-8").splitlines()[0]) if r.stdout else {}
                if r.returncode != 0 or os.path.getsize(out2) != os.path.getsize(out1):
                    problems.append("a second compaction fails or changes the size")
                elif again.get("dropped_permission_rows") != 0:
                    problems.append("a second compaction drops rows again")
            print(("FAIL " if problems else "ok   ") + case["case"])
            for p in problems:
                print("    " + str(p)[:400])
            failures += problems
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
