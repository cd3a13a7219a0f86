#!/usr/bin/env python3
"""Compares `ordovane-cli export` with two independent readers, mdbtools (mdb-export) and mdb-reader, on every
corpus file that is not Office-encrypted. Office-encrypted files that mdb-reader can decrypt (MANIFEST column
mdbreader_reads) are compared with mdb-reader alone, since mdbtools decrypts none of them.

For each file: the user-table names must agree; for each table, every row and value must agree after this
normalisation (the readers print values differently, not differently valued):
  null and empty text    -> the same (mdb-export cannot tell them apart)
  Boolean                -> 1 / 0
  integers               -> decimal integer
  Currency, Decimal      -> exact decimal, trailing zeros dropped
  Single                 -> equal when the difference is below 1e-6 relative (readers round floats differently)
  Double                 -> equal when the difference is below 1e-12 relative
  Date/Time              -> ISO 8601 to the second (mdb-export prints seconds only)
  GUID                   -> upper-case hex without braces
  Binary, OLE            -> lower-case hex
Calculated columns (Access 2010+) are compared with the values Access computed, listed in CALCULATED_VALUES:
neither reader unwraps them.
Expected differences (a type a reader cannot show the way we do) are listed in EXPECTED with the reason; the
comparison for that reader and column is then replaced by the check stated there, never dropped silently.

mdb-export printing "defaulting to brute force read" fails the test: it means mdbtools could not follow the
table's usage map and scanned every page instead.

Usage: compare_readers.py CLI CORPUS_DIR READERS_DIR
"""

import csv
import io
import json
import math
import os
import re
import subprocess
import sys
import tempfile
from decimal import Decimal, InvalidOperation

# mdb-reader type name -> normalisation kind
KIND = {
    "boolean": "bool", "byte": "int", "integer": "int", "long": "int", "bigint": "bigint",
    "currency": "decimal", "numeric": "decimal", "float": "single", "double": "double",
    "datetime": "date", "binary": "hex", "ole": "hex", "text": "text", "memo": "text",
    "repid": "guid", "complex": "complex", "datetimextended": "text",
}

# (reader, column type) -> reason. For "complex" columns the value we export is the row's id into the
# hidden table Access keeps for attachments and multi-value lists.
EXPECTED = {
    ("mdb-reader", "complex"): "mdb-reader resolves complex columns to the attachment / value lists, not the id "
                               "stored in the row; checked instead: null in our export exactly where mdb-reader "
                               "has no value",
    ("mdb-export", "complex"): "mdb-export prints nothing for complex columns; checked instead: our id is an integer",
    ("mdb-export", "bigint"): "mdbtools 1.0 prints BigInt columns empty; checked instead: mdb-reader's value",
    ("mdb-export", "date"): "mdbtools prints dates before 1900 or after its range as the invalid day 1900-01-00; "
                            "checked instead: mdb-reader's value, only where mdb-export shows that invalid day",
    ("mdb-reader", "calculated"): "mdb-reader shows a calculated column's stored wrapper, not its value; checked "
                                  "instead: the values Access computed (CALCULATED_VALUES)",
    ("mdb-export", "calculated"): "mdb-export shows a calculated column's stored wrapper, not its value; checked "
                                  "instead: the values Access computed (CALCULATED_VALUES)",
}

# Calculated columns (found by their Expression property, as mdb-prop lists it): (file, table) -> column ->
# the values Access computed, row by row in scan order. These are the values Jackcess's own test expects of
# its file; they agree with the expressions (Salary/12 as Currency, Salary/52 as Decimal, ...).
CALCULATED_VALUES = {
    ("jackcess/calcFieldTestV2010.accdb", "Table1"): {
        "LastFirst": ["Wayne, Bruce", "Simpson, Bart", "Doe, John", "User, Test"],
        "LastFirstLen": ["12", "13", "9", "10"],
        "MonthlySalary": ["83333.3333", "-0.0833", "0.0000", "8.3333"],
        "IsRich": ["true", "false", "false", "false"],
        "AllNames": ["Wayne, Bruce=Wayne, Bruce", "Simpson, Bart=Simpson, Bart", "Doe, John=Doe, John",
                     "User, Test=User, Test"],
        "WeeklySalary": ["19230.7692307692", "-0.0192307692307692", "0", "1.92307692307692"],
        "SalaryTest": ["1000000.0000", "-1.0000", "0.0000", "100.0000"],
        "BoolTest": ["true", "true", "true", "true"],
        "DecimalTest": ["50.325000", "-36.222200", "0.012300", "102030405060.654321"],
        "FloatTest": ["2583.2092", "0.0035889593", "0.0", "1.27413E-10"],
        "BigNumTest": ["56505085819.424791296572280180", "-0.0784734499180612994241100748", "0E-8",
                       "2.787019289824216980830E-7"],
    },
}

# ResultType property (a column type code) -> normalisation kind.
RESULT_KIND = {1: "bool", 2: "int", 3: "int", 4: "int", 5: "decimal", 6: "single", 7: "double", 8: "date",
               10: "text", 12: "text", 15: "guid", 16: "decimal", 19: "bigint"}

csv.field_size_limit(1 << 30)


def run(args, env=None):
    p = subprocess.run(args, capture_output=True, env=env)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def read_manifest(corpus):
    with open(os.path.join(corpus, "MANIFEST.tsv"), encoding="utf-8") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    return rows


def norm(kind, v):
    if v is None:
        return ""
    if isinstance(v, bool):
        return "1" if v else "0"
    s = str(v)
    if s == "":
        return ""
    if kind == "bool":
        return {"true": "1", "false": "0", "1": "1", "0": "0"}.get(s.lower(), s)
    if kind in ("int", "bigint"):
        return str(int(s))
    if kind == "decimal":
        try:
            d = Decimal(s)
        except InvalidOperation:
            return s
        d = d.normalize()
        return "0" if d == 0 else format(d, "f")
    if kind in ("single", "double"):
        return float(s)
    if kind == "date":
        m = re.match(r"(\d{4}-\d\d-\d\d)[T ](\d\d:\d\d:\d\d)(\.\d+)?", s)
        if not m:
            return s
        # Round to the second: readers differ in sub-second output.
        base = m.group(1) + "T" + m.group(2)
        frac = float(m.group(3) or 0)
        if frac >= 0.5:
            from datetime import datetime, timedelta
            base = (datetime.fromisoformat(base) + timedelta(seconds=1)).isoformat()
        return base
    if kind == "guid":
        return s.strip("{}").upper()
    if kind == "hex":
        return s.lower()
    return s


def same(kind, a, b):
    if kind in ("single", "double") and isinstance(a, float) and isinstance(b, float):
        tol = 1e-6 if kind == "single" else 1e-12
        return a == b or math.isclose(a, b, rel_tol=tol, abs_tol=1e-30)
    return a == b


def parse_csv(data):
    text = data.decode("utf-8")
    rows = list(csv.reader(io.StringIO(text, newline="")))
    return rows[0], rows[1:]


class Failures:
    def __init__(self):
        self.items = []

    def add(self, where, what):
        self.items.append(f"{where}: {what}")


def calculated_columns(path, table):
    """{column: normalisation kind} of the table's calculated columns, from mdb-prop's listing."""
    rc, out, _ = run(["mdb-prop", path, table])
    if rc != 0:
        return {}
    columns, name, props = {}, None, {}
    for line in out.decode("utf-8", "replace").splitlines() + [""]:
        if line.startswith("name: "):
            name, props = line[len("name: "):], {}
        elif line.startswith("\t") and ": " in line:
            key, value = line.strip().split(": ", 1)
            props[key] = value
        elif not line.strip() and name is not None:
            if "Expression" in props:
                columns[name] = RESULT_KIND.get(int(props.get("ResultType", "0") or 0), "text")
            name = None
    return columns


def check_calculated(fails, where, file, table, calculated, ours):
    header, rows = ours
    known = CALCULATED_VALUES.get((file, table), {})
    for name, kind in calculated.items():
        if name not in known:
            fails.add(where, f"calculated column {name} has no known values in CALCULATED_VALUES")
            continue
        values = [row[header.index(name)] for row in rows]
        if len(values) != len(known[name]):
            fails.add(where, f"calculated column {name}: {len(values)} rows, {len(known[name])} known")
            continue
        for r, (a, b) in enumerate(zip(values, known[name])):
            if not same(kind, norm(kind, a), norm(kind, b)):
                fails.add(where, f"row {r} calculated column {name} ({kind}): ours {a!r}, Access {b!r}")


def compare_table(fails, where, kinds, ours, other_name, other, expected_used, calculated=()):
    ours_header, ours_rows = ours
    other_header, other_rows = other
    if sorted(ours_header) != sorted(other_header):
        fails.add(where, f"columns differ from {other_name}: {ours_header} vs {other_header}")
        return
    if len(ours_rows) != len(other_rows):
        fails.add(where, f"{len(ours_rows)} rows, {other_name} has {len(other_rows)}")
        return
    idx = {name: i for i, name in enumerate(other_header)}
    for r, (a_row, b_row) in enumerate(zip(ours_rows, other_rows)):
        for ci, name in enumerate(ours_header):
            kind = kinds.get(name, "text")
            a = a_row[ci]
            b = b_row[idx[name]]
            if name in calculated:
                expected_used.add((other_name, "calculated", EXPECTED[(other_name, "calculated")]))
                continue
            if kind == "complex":
                reason = EXPECTED[(other_name, "complex")]
                expected_used.add((other_name, "complex", reason))
                if a != "" and not re.fullmatch(r"-?\d+", a):
                    fails.add(where, f"row {r} column {name}: complex id {a!r} is not an integer")
                if other_name == "mdb-reader" and (a == "") != (b is None):
                    fails.add(where, f"row {r} column {name}: null in one reader only ({a!r} vs {b!r})")
                continue
            if other_name == "mdb-export" and kind == "bigint" and b == "" and a != "":
                expected_used.add((other_name, kind, EXPECTED[(other_name, kind)]))
                continue
            if other_name == "mdb-export" and kind == "date" and b.startswith("1900-01-00"):
                expected_used.add((other_name, kind, EXPECTED[(other_name, kind)]))
                continue
            na, nb = norm(kind, a), norm(kind, b)
            if not same(kind, na, nb):
                fails.add(where, f"row {r} column {name} ({kind}): ours {a!r}, {other_name} {b!r}")
                return


def main():
    cli, corpus, readers = sys.argv[1:4]
    node_script = os.path.join(readers, "export-json.mjs")
    if not os.path.isdir(os.path.join(readers, "node_modules", "mdb-reader")):
        print("mdb-reader is not installed (run scripts/deps)", file=sys.stderr)
        return 1
    env = dict(os.environ, TZ="UTC")
    fails = Failures()
    expected_used = set()
    compared = 0
    office_tables = 0
    with tempfile.TemporaryDirectory() as tmp:
        for entry in read_manifest(corpus):
            office = entry["encryption"].startswith("office")
            if office and entry["mdbreader_reads"] != "yes":
                continue
            path = os.path.join(corpus, entry["file"])
            pw_args, pw_file = [], None
            if entry["password"]:
                pw_file = os.path.join(tmp, "pw")
                with open(pw_file, "w", encoding="utf-8") as f:
                    f.write(entry["password"] + "\n")
                pw_args = ["--password-file", pw_file]
            rc, out, err = run([cli, "info", "--json", *pw_args, path])
            if rc != 0:
                fails.add(entry["file"], f"info failed: {err.strip()}")
                continue
            rc, out, err = run([cli, "tables", *pw_args, path])
            if rc != 0:
                fails.add(entry["file"], f"tables failed: {err.strip()}")
                continue
            ours_tables = out.decode("utf-8").splitlines()
            rc, out, err = run(["mdb-tables", "-1", path])
            mdb_tables = out.decode("utf-8").splitlines() if rc == 0 else None
            if office:
                mdb_tables = ours_tables  # mdbtools cannot decrypt the file
            rc2, out2, err2 = run(["node", node_script, "--tables", path, *( [pw_file] if pw_file else [])], env)
            reader_tables = json.loads(out2) if rc2 == 0 else None
            if mdb_tables is None or sorted(mdb_tables) != sorted(ours_tables):
                fails.add(entry["file"], f"tables {ours_tables}, mdb-tables {mdb_tables} {err.strip()}")
            if reader_tables is None or sorted(reader_tables) != sorted(ours_tables):
                fails.add(entry["file"], f"tables {ours_tables}, mdb-reader {reader_tables} {err2.strip()}")
            for table in ours_tables:
                where = f"{entry['file']} [{table}]"
                rc, out, err = run([cli, "export", *pw_args, path, table])
                if rc != 0:
                    fails.add(where, f"export failed: {err.strip()}")
                    continue
                ours = parse_csv(out)
                calculated = {} if office else calculated_columns(path, table)
                check_calculated(fails, where, entry["file"], table, calculated, ours)
                rc, out, err = run(["node", node_script, path, table, *([pw_file] if pw_file else [])], env)
                if rc != 0:
                    fails.add(where, f"mdb-reader failed: {err.strip()[:300]}")
                    continue
                doc = json.loads(out)
                kinds = {c["name"]: KIND.get(c["type"], "text") for c in doc["columns"]}
                reader = ([c["name"] for c in doc["columns"]], doc["rows"])
                compare_table(fails, where, kinds, ours, "mdb-reader", reader, expected_used, calculated)
                if office:
                    office_tables += 1
                    continue
                rc, out, err = run(["mdb-export", "-b", "hex", "-D", "%Y-%m-%dT%H:%M:%S", "-T", "%Y-%m-%dT%H:%M:%S",
                                    path, table])
                if "brute force" in err:
                    fails.add(where, "mdb-export had to scan every page (\"defaulting to brute force read\")")
                if rc != 0:
                    fails.add(where, f"mdb-export failed: {err.strip()[:300]}")
                    continue
                compare_table(fails, where, kinds, ours, "mdb-export", parse_csv(out), expected_used, calculated)
                compared += 1
    for reader, kind, reason in sorted(expected_used):
        print(f"expected difference: {reader}, {kind} columns: {reason}")
    print(f"{compared} tables compared with both readers, {office_tables} Office-encrypted ones with mdb-reader")
    for f in fails.items:
        print("FAIL", f)
    if compared == 0:
        print("FAIL nothing was compared")
        return 1
    return 1 if fails.items else 0


if __name__ == "__main__":
    sys.exit(main())
