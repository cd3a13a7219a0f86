#!/usr/bin/env python3
"""The databases the writer makes, read by two independent readers and by our own check.

Writes the sample databases (both formats: deleted rows, long values inline / in one row / chained, a
dropped table) with `ordovane-cli create-sample`, then:
  - every user table reads the same in ordovane-cli, mdbtools and mdb-reader (compare_readers.py, which
    also fails on mdbtools' "defaulting to brute force read");
  - the system tables have the same rows in mdbtools and mdb-reader;
  - the files list the system tables the empty database Access made lists, in both readers (less the
    Access program's own tables; Jet4 files without the complex-column tables, which are ACE's), and the
    complex-column tables have that file's columns and no rows;
  - `ordovane-cli check` finds nothing;
  - `ordovane-cli compact` makes each file at least 40% smaller, and the reduced files pass the same
    comparisons.

Usage: writer_readers.py CLI READERS_DIR COMPARE_READERS_SCRIPT CORPUS_DIR
"""

import csv
import io
import json
import os
import subprocess
import sys
import tempfile

SYSTEM_TABLES = ["MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"]
ACCESS_EMPTY = os.path.join("mdb-reader", "V2007", "empty.accdb")
# Tables of the Access program (navigation pane, its own storage), not of the database engine.
ACCESS_PROGRAM_TABLES = {"MSysNavPaneGroupCategories", "MSysNavPaneGroups", "MSysNavPaneGroupToObjects",
                         "MSysNavPaneObjectIDs", "MSysAccessStorage"}
MIN_GAIN = 0.40

csv.field_size_limit(1 << 30)


def run(args, env=None):
    p = subprocess.run(args, capture_output=True, env=env)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def write_manifest(folder, files):
    with open(os.path.join(folder, "MANIFEST.tsv"), "w", encoding="utf-8") as f:
        f.write("file\tencryption\tpassword\n")
        for name in files:
            f.write(f"{name}\tnone\t\n")


def system_rows_agree(fails, path, node_script):
    for table in SYSTEM_TABLES:
        rc, out, err = run(["mdb-export", "-b", "hex", path, table])
        if rc != 0 or "brute force" in err:
            fails.append(f"{path} [{table}]: mdb-export: {err.strip()[:200]}")
            continue
        mdb_rows = list(csv.reader(io.StringIO(out, newline="")))[1:]
        rc, out, err = run(["node", node_script, path, table], dict(os.environ, TZ="UTC"))
        if rc != 0:
            fails.append(f"{path} [{table}]: mdb-reader: {err.strip()[:200]}")
            continue
        reader_rows = json.loads(out)["rows"]
        if len(mdb_rows) != len(reader_rows):
            fails.append(f"{path} [{table}]: mdb-export {len(mdb_rows)} rows, mdb-reader {len(reader_rows)}")


def mdbtools_system_tables(path):
    """The system tables mdb-tables lists, in its order."""
    rc, everything, err = run(["mdb-tables", "-S", "-1", path])
    rc2, user, err2 = run(["mdb-tables", "-1", path])
    if rc != 0 or rc2 != 0:
        raise RuntimeError(f"mdb-tables {path}: {err.strip()} {err2.strip()}")
    users = set(user.split())
    return [t for t in everything.split() if t not in users]


def reader_json(node_script, *args):
    rc, out, err = run(["node", node_script, *args])
    if rc != 0:
        raise RuntimeError(f"mdb-reader {' '.join(args)}: {err.strip()[:200]}")
    return json.loads(out)


def mdbtools_schema(path, table):
    rc, out, err = run(["mdb-schema", "-T", table, path])
    if rc != 0:
        raise RuntimeError(f"mdb-schema {path} {table}: {err.strip()}")
    return [line for line in out.splitlines() if line.strip() and not line.startswith("--")]


class AccessEmpty:
    """What both readers say about the empty database Access made."""

    def __init__(self, corpus, node_script):
        self.path = os.path.join(corpus, ACCESS_EMPTY)
        self.mdbtools = [t for t in mdbtools_system_tables(self.path) if t not in ACCESS_PROGRAM_TABLES]
        self.reader = [t for t in reader_json(node_script, "--system-tables", self.path)
                       if t not in ACCESS_PROGRAM_TABLES]
        self.complex = [t for t in self.reader if t.startswith("MSysComplex")]
        if len(self.complex) != 10:
            raise RuntimeError(f"expected ten complex-column tables in {self.path}, found {self.complex}")
        self.columns = {t: reader_json(node_script, "--columns", self.path, t) for t in self.complex}
        self.schemas = {t: mdbtools_schema(self.path, t) for t in self.complex}


def system_tables_as_access(fails, path, node_script, access):
    ace = path.endswith(".accdb")
    try:
        for reader, theirs, ours in (("mdbtools", access.mdbtools, mdbtools_system_tables(path)),
                                     ("mdb-reader", access.reader,
                                      reader_json(node_script, "--system-tables", path))):
            expected = theirs if ace else [t for t in theirs if t not in access.complex]
            if ours != expected:
                fails.append(f"{path}: {reader} lists the system tables {ours}, expected {expected}")
        if not ace:
            return
        for table in access.complex:
            columns = reader_json(node_script, "--columns", path, table)
            if columns != access.columns[table]:
                fails.append(f"{path} [{table}]: mdb-reader columns {columns}, expected {access.columns[table]}")
            schema = mdbtools_schema(path, table)
            if schema != access.schemas[table]:
                fails.append(f"{path} [{table}]: mdb-schema {schema}, expected {access.schemas[table]}")
            rows = reader_json(node_script, path, table)["rows"]
            rc, out, err = run(["mdb-export", path, table])
            exported = list(csv.reader(io.StringIO(out, newline="")))[1:]
            if rows or exported or rc != 0 or "brute force" in err:
                fails.append(f"{path} [{table}]: expected no rows, mdb-reader {len(rows)}, mdb-export {len(exported)} "
                             f"{err.strip()[:200]}")
    except RuntimeError as e:
        fails.append(str(e))


def check_folder(fails, cli, folder, files, readers, compare, access):
    write_manifest(folder, files)
    rc, out, err = run([sys.executable, compare, cli, folder, readers])
    print(out.strip())
    if rc != 0:
        fails.append(f"reader comparison failed in {folder}: {err.strip()[:300]}")
    for name in files:
        path = os.path.join(folder, name)
        rc, out, err = run([cli, "check", path])
        if rc != 0 or out.strip() != "ok":
            fails.append(f"check {name}: {out.strip()[:300]} {err.strip()[:200]}")
        system_rows_agree(fails, path, os.path.join(readers, "export-json.mjs"))
        system_tables_as_access(fails, path, os.path.join(readers, "export-json.mjs"), access)


def main():
    cli, readers, compare, corpus = sys.argv[1:5]
    if not os.path.isdir(os.path.join(readers, "node_modules", "mdb-reader")):
        print("mdb-reader is not installed (run scripts/deps)", file=sys.stderr)
        return 1
    fails = []
    try:
        access = AccessEmpty(corpus, os.path.join(readers, "export-json.mjs"))
    except RuntimeError as e:
        print(f"FAIL {e}")
        return 1
    with tempfile.TemporaryDirectory() as tmp:
        made = os.path.join(tmp, "made")
        reduced = os.path.join(tmp, "reduced")
        os.mkdir(reduced)
        rc, out, err = run([cli, "create-sample", made])
        if rc != 0:
            print(f"FAIL create-sample: {err.strip()}")
            return 1
        files = sorted(os.path.basename(p) for p in out.split())
        if len(files) < 6 or not any(f.endswith(".mdb") for f in files) or not any(f.endswith(".accdb") for f in files):
            fails.append(f"expected at least three samples in both formats, got {files}")
        check_folder(fails, cli, made, files, readers, compare, access)
        for name in files:
            src, dst = os.path.join(made, name), os.path.join(reduced, name)
            rc, out, err = run([cli, "compact", src, "--output", dst])
            if rc != 0:
                fails.append(f"compact {name}: {err.strip()[:300]}")
                continue
            before, after = os.path.getsize(src), os.path.getsize(dst)
            gain = 1 - after / before
            print(f"{name}: {before} -> {after} bytes ({gain:.0%} smaller)")
            if gain < MIN_GAIN:
                fails.append(f"{name}: only {gain:.0%} smaller after compaction")
        check_folder(fails, cli, reduced, [f for f in files if os.path.exists(os.path.join(reduced, f))], readers,
                     compare, access)
    for f in fails:
        print("FAIL", f)
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
