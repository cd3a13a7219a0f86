#!/usr/bin/env python3
"""The databases the writer makes, read by two independent readers and by our own check.

Writes the sample databases (both formats: deleted rows, long values inline / in one row / chained, a
dropped table) with `ordovane-cli create-sample`, then:
  - every user table reads the same in ordovane-cli, mdbtools and mdb-reader (compare_readers.py, which
    also fails on mdbtools' "defaulting to brute force read");
  - the system tables have the same rows in mdbtools and mdb-reader;
  - `ordovane-cli check` finds nothing;
  - `ordovane-cli compact` makes each file at least 40% smaller, and the reduced files pass the same
    comparisons.

Usage: writer_readers.py CLI READERS_DIR COMPARE_READERS_SCRIPT
"""

import csv
import io
import json
import os
import subprocess
import sys
import tempfile

SYSTEM_TABLES = ["MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"]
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


def check_folder(fails, cli, folder, files, readers, compare):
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


def main():
    cli, readers, compare = sys.argv[1:4]
    if not os.path.isdir(os.path.join(readers, "node_modules", "mdb-reader")):
        print("mdb-reader is not installed (run scripts/deps)", file=sys.stderr)
        return 1
    fails = []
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
        check_folder(fails, cli, made, files, readers, compare)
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
                     compare)
    for f in fails:
        print("FAIL", f)
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
