#!/usr/bin/env python3
"""Value kinds the engine must carry faithfully, one case per kind: the file (a corpus file, a scratch copy
of one patched here, or one value_kind_fixtures writes with our writer), what `export` must print for the
case's column, what mdb-reader must read where it reads the column itself, and what `info` must name. For
each case: `info` and `check` succeed, `export` prints the expected values, the compacted output exports the same,
reads the same in mdbtools and mdb-reader (columns a reader cannot show are left out of its comparison, each
case says which), and compacting the output again gains nothing.

Usage: value_kinds.py ORDOVANE_CLI CORPUS_DIR READERS_DIR FIXTURE_TOOL
"""
import csv
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

PAGE = 4096


def run(cmd):
    return subprocess.run(cmd, capture_output=True)


def patch_column_type(path, column, old_type, new_type):
    """Sets the type byte of `column` (now `old_type`) in the single-page definition that declares it."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        for start in range(2 * PAGE, len(data), PAGE):
            page = data[start:start + PAGE]
            if page[0] != 0x02 or page[1] != 0x01 or struct.unpack_from("<I", page, 4)[0] != 0:
                continue
            ncols = struct.unpack_from("<H", page, 45)[0]
            nphys = struct.unpack_from("<I", page, 51)[0]
            blocks = 63 + 12 * nphys
            names = blocks + 25 * ncols
            if ncols == 0 or names > PAGE:
                continue
            pos = names
            for i in range(ncols):
                if pos + 2 > PAGE:
                    break
                n = struct.unpack_from("<H", page, pos)[0]
                name = bytes(page[pos + 2:pos + 2 + n]).decode("utf-16-le", "replace")
                pos += 2 + n
                if name == column and page[blocks + 25 * i] == old_type:
                    data[start + blocks + 25 * i] = new_type
                    f.seek(0)
                    f.write(data)
                    return True
    return False


def export(cli, path, table):
    r = run([cli, "export", path, table])
    if r.returncode != 0:
        return None, r.stderr.decode(errors="replace")
    rows = list(csv.reader(io.StringIO(r.stdout.decode("utf-8"), newline="")))
    return rows, ""


def column_values(rows, column):
    i = rows[0].index(column)
    return [r[i] for r in rows[1:]]


def mdbreader_values(readers, path, table, column):
    # mdb-reader prints dates in local time; UTC keeps them as stored.
    r = subprocess.run(["node", os.path.join(readers, "export-json.mjs"), path, table], capture_output=True,
                       env=dict(os.environ, TZ="UTC"))
    doc = json.loads(r.stdout)
    i = [c["name"] for c in doc["columns"]].index(column)
    return [row[i] for row in doc["rows"]]


def without_columns(csv_text, names):
    rows = list(csv.reader(io.StringIO(csv_text, newline="")))
    if not rows:
        return rows
    drop = {i for i, h in enumerate(rows[0]) if h in names}
    return [[v for i, v in enumerate(r) if i not in drop] for r in rows]


def mdbreader_table(readers, dump, path, case):
    """The case's table as compact_dump.mjs prints it (rows sorted), or None when mdb-reader fails."""
    r = run(["node", dump, readers, path, ""] + case["readers_skip"])
    if r.returncode != 0:
        return None
    for line in r.stdout.decode("utf-8").splitlines():
        doc = json.loads(line)
        if doc["table"] == case["table"]:
            return doc["rows"]  # the stored row count is left out: compaction regenerates it
    return None


def bigint_hex(v):
    return struct.pack("<q", int(v)).hex()


# kind -> (corpus file or a fixture value_kind_fixtures writes, table, column, patch (old type, new type) or
# None, expected values or a function of the unpatched file giving them, values mdb-reader must read, readers'
# view left out ("Table.Column"), what info must list)
CASES = [
    {
        "kind": "calculated Currency, Boolean, Memo and Decimal results",
        "file": "jackcess/calcFieldTestV2010.accdb", "table": "Table1",
        "expect": {"MonthlySalary": ["83333.3333", "-0.0833", "0", "8.3333"],
                   "IsRich": ["true", "false", "false", "false"],
                   "AllNames": ["Wayne, Bruce=Wayne, Bruce", "Simpson, Bart=Simpson, Bart", "Doe, John=Doe, John",
                                "User, Test=User, Test"],
                   "WeeklySalary": ["19230.7692307692", "-0.0192307692307692", "0", "1.92307692307692"]},
        # Both readers print the Memo result's long-value reference, which compaction moves.
        "readers_skip": ["Table1.AllNames"],
        "unknown": [],
    },
    {
        "kind": "unknown fixed-length type (70): its bytes, as hex",
        "file": "mdb-reader/V2016/bigint.accdb", "table": "Table", "patch": ("Numeric", 0x13, 70),
        # The BigInt values mdb-reader reads in the unpatched file, as their stored little-endian bytes.
        "expect_from_source": lambda readers, src: {
            "Numeric": [bigint_hex(v) for v in mdbreader_values(readers, src, "Table", "Numeric")]},
        "readers_skip": ["Table.Numeric"],  # neither reader knows the type
        # mdb-reader refuses a table with a column of a type it does not know ("Unsupported column type").
        "mdbreader_reads": False,
        "unknown": [{"table": "Table", "column": "Numeric", "type": 70}],
    },
    {
        "kind": "Date/Time Extended (ACE17): earliest, latest, midnight, 100 ns, null",
        "fixture": "extended_datetime.accdb", "table": "Moments",
        "expect": {"At": ["0001-01-01T00:00:00.0000000", "9999-12-31T23:59:59.9999999", "2024-02-29T00:00:00.0000000",
                          "2019-06-15T13:45:30.1234567", ""]},
        # mdb-reader reads the column on its own: the same moments in its own form (nanoseconds).
        "mdbreader_expect": {"At": ["0001.01.01 00:00:00.000000000", "9999.12.31 23:59:59.999999900",
                                    "2024.02.29 00:00:00.000000000", "2019.06.15 13:45:30.123456700", None]},
        "readers_skip": [],
        # mdbtools 1.0 prints the column empty ("unsupported data type 20"); its other columns still compare.
        "mdbtools_skip": ["Moments.At"],
        "unknown": [],
    },
]


def main():
    cli, corpus, readers, fixture_tool = sys.argv[1:5]
    readers = os.path.abspath(readers)
    dump = os.path.join(os.path.dirname(os.path.abspath(__file__)), "compact_dump.mjs")
    failures = []
    work = tempfile.mkdtemp(prefix="ordovane-kinds-")
    try:
        fixtures = os.path.join(work, "fixtures")
        os.mkdir(fixtures)
        r = run([fixture_tool, fixtures])
        if r.returncode != 0:
            failures.append("value_kind_fixtures fails: " + r.stderr.decode(errors="replace").strip())
        for n, case in enumerate(CASES):
            problems = []
            src = os.path.join(fixtures, case["fixture"]) if "fixture" in case else os.path.join(corpus, case["file"])
            if not os.path.exists(src):
                failures.append(f"{case['kind']}: {src} is missing")
                continue
            path = os.path.join(work, f"case{n}" + os.path.splitext(src)[1])
            shutil.copyfile(src, path)
            if "patch" in case and not patch_column_type(path, *case["patch"]):
                failures.append(f"{case['kind']}: the column to patch was not found")
                continue
            expect = case["expect"] if "expect" in case else case["expect_from_source"](readers, src)
            info = run([cli, "info", "--json", path])
            if info.returncode != 0:
                problems.append("info fails: " + info.stderr.decode(errors="replace").strip())
            elif json.loads(info.stdout).get("unknown_column_types") != case["unknown"]:
                problems.append(f"info names {json.loads(info.stdout).get('unknown_column_types')}")
            check = run([cli, "check", path])
            if check.returncode != 0:
                problems.append("check fails: " + (check.stdout + check.stderr).decode(errors="replace").strip()[:300])
            rows, err = export(cli, path, case["table"])
            if rows is None:
                problems.append("export fails: " + err.strip())
            else:
                for column, values in expect.items():
                    got = column_values(rows, column)
                    if got != values:
                        problems.append(f"export of {column}: {got}, expected {values}")
            for column, values in case.get("mdbreader_expect", {}).items():
                got = mdbreader_values(readers, path, case["table"], column)
                if got != values:
                    problems.append(f"mdb-reader reads {column} as {got}, expected {values}")
            out1, out2 = path + ".1", path + ".2"
            r = run([cli, "compact", "--output", out1, path])
            if r.returncode != 0:
                problems.append("compact fails: " + r.stderr.decode(errors="replace").strip())
            else:
                again, _ = export(cli, out1, case["table"])
                if again != rows:
                    problems.append("the output exports other rows")
                skip = {c.split(".", 1)[1] for c in case["readers_skip"] + case.get("mdbtools_skip", [])}
                a = run(["mdb-export", "-b", "hex", path, case["table"]]).stdout.decode("latin-1")
                b = run(["mdb-export", "-b", "hex", out1, case["table"]]).stdout.decode("latin-1")
                if without_columns(a, skip) != without_columns(b, skip):
                    problems.append("mdbtools reads other rows in the output")
                if case.get("mdbreader_reads", True):
                    da = mdbreader_table(readers, dump, path, case)
                    db = mdbreader_table(readers, dump, out1, case)
                    if da is None or da != db:
                        problems.append("mdb-reader reads other rows in the output")
                r = run([cli, "compact", "--output", out2, out1])
                if r.returncode != 0 or os.path.getsize(out2) != os.path.getsize(out1):
                    problems.append("a second compaction changes the size or fails")
            print(("FAIL " if problems else "ok   ") + case["kind"])
            for p in problems:
                print("    " + p[:400])
            failures += problems
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
