#!/usr/bin/env python3
"""Checks that a saved, reduced database holds the same user tables and rows as its source, as read by two
independent readers: mdbtools (mdb-export) and mdb-reader (tests/readers). Rows are compared as multisets:
compaction may store them in another order.

Usage: compare_with_readers.py READERS_DIR SOURCE REDUCED [PASSWORD]
Prints one line per table and reader; exits 1 on the first difference, 0 when everything agrees.
"""

import csv
import io
import json
import os
import subprocess
import sys
import tempfile

csv.field_size_limit(1 << 30)


def run(args):
    p = subprocess.run(args, capture_output=True)
    if p.returncode != 0:
        sys.exit(f"FAIL: {' '.join(args)}: {p.stderr.decode('utf-8', 'replace').strip()}")
    return p.stdout


def mdbtools_tables(path):
    return sorted(t for t in run(["mdb-tables", "-1", path]).decode("utf-8").splitlines() if t)


def mdbtools_rows(path, table):
    text = run(["mdb-export", "-D", "%Y-%m-%d %H:%M:%S", path, table]).decode("utf-8", "replace")
    rows = list(csv.reader(io.StringIO(text)))
    return rows[0] if rows else [], sorted(tuple(r) for r in rows[1:])


def reader_tables(readers, path, pwfile):
    args = ["node", os.path.join(readers, "export-json.mjs"), "--tables", path] + ([pwfile] if pwfile else [])
    return sorted(json.loads(run(args)))


def reader_rows(readers, path, table, pwfile):
    args = ["node", os.path.join(readers, "export-json.mjs"), path, table] + ([pwfile] if pwfile else [])
    data = json.loads(run(args))
    return [c["name"] for c in data["columns"]], sorted(json.dumps(r, sort_keys=True) for r in data["rows"])


def main():
    readers, source, reduced = sys.argv[1:4]
    password = sys.argv[4] if len(sys.argv) > 4 else ""
    pwfile = None
    if password:
        fd, pwfile = tempfile.mkstemp()
        with os.fdopen(fd, "w") as f:
            f.write(password + "\n")
    try:
        total_rows = 0
        tables = mdbtools_tables(source)
        if tables != mdbtools_tables(reduced):
            sys.exit(f"FAIL: mdbtools table lists differ: {tables} / {mdbtools_tables(reduced)}")
        for table in tables:
            a, b = mdbtools_rows(source, table), mdbtools_rows(reduced, table)
            if a != b:
                sys.exit(f"FAIL: mdb-export rows of {table} differ ({len(a[1])} / {len(b[1])} rows)")
            print(f"mdb-export {table}: {len(a[1])} rows agree")
            total_rows += len(a[1])
        tables = reader_tables(readers, source, pwfile)
        if tables != reader_tables(readers, reduced, pwfile):
            sys.exit("FAIL: mdb-reader table lists differ")
        for table in tables:
            a, b = reader_rows(readers, source, table, pwfile), reader_rows(readers, reduced, table, pwfile)
            if a != b:
                sys.exit(f"FAIL: mdb-reader rows of {table} differ ({len(a[1])} / {len(b[1])} rows)")
            print(f"mdb-reader {table}: {len(a[1])} rows agree")
        if total_rows == 0:
            sys.exit("FAIL: no rows compared")
    finally:
        if pwfile:
            os.unlink(pwfile)


if __name__ == "__main__":
    main()
