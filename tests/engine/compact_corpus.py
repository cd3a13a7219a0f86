#!/usr/bin/env python3
"""Compacts every corpus file with ordovane-cli and checks the output: mdbtools (files that are not
Office-encrypted) and mdb-reader (files it can read) read the same rows in every table (system tables too, less the columns that hold
table Ids, which renumbering changes), mdbtools never falls back to a brute-force read, the structure
check passes, the output is not larger, compacting it again gives the same size, and the input's bytes
are unchanged. The churned files must shrink by at least their stated share. Calculated columns with a Memo
result are compared with ordovane-cli's export instead of the readers, which print such a value's long-value
reference (compaction moves the long value) rather than the value.

Usage: compact_corpus.py ORDOVANE_CLI CORPUS_DIR READERS_DIR [WORK_DIR]
"""
import csv
import hashlib
import io
import os
import shutil
import subprocess
import sys
import tempfile

csv.field_size_limit(1 << 30)

ID_COLUMNS = ["MSysObjects.Id", "MSysACEs.ObjectId", "MSysComplexColumns.ConceptualTableID",
              "MSysComplexColumns.FlatTableID", "MSysComplexColumns.ComplexTypeObjectID",
              "MSysNavPaneObjectIDs.Id", "MSysNavPaneGroupToObjects.ObjectID", "MSysNavPaneGroups.ObjectID"]

# Smallest share of its size each churned file must lose.
SHRINK = {"bloated/asample-churned.accdb": 0.75, "bloated/numeric2003-churned.mdb": 0.80,
          "bloated/longtext2016-churned.accdb": 0.60, "bloated/password2000-churned.mdb": 0.80,
          "bloated/test2010-churned.accdb": 0.80}


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, **kw)


def mdbtools_tables(path):
    out = run(["mdb-tables", "-1", "-S", path])
    return sorted(t for t in out.stdout.split(b"\n") if t)


def calculated_memo_columns(path, tables):
    """["Table.Column", ...] of the calculated columns with a Memo result, from mdb-prop's listing."""
    found = []
    for t in tables:
        out = run([b"mdb-prop", path.encode(), t])
        name, props = None, {}
        for line in out.stdout.decode("utf-8", "replace").splitlines() + [""]:
            if line.startswith("name: "):
                name, props = line[len("name: "):], {}
            elif line.startswith("\t") and ": " in line:
                key, value = line.strip().split(": ", 1)
                props[key] = value
            elif not line.strip() and name is not None:
                if "Expression" in props and props.get("ResultType") == "12":
                    found.append(t.decode("latin-1") + "." + name)
                name = None
    return found


def ordovane_export(cli, path, table, password_file):
    cmd = [cli, "export"] + (["--password-file", password_file] if password_file else []) + [path, table]
    return run(cmd).stdout


def mdbtools_rows(path, table, skip_columns=()):
    """Sorted rows of one table as mdb-export prints them, Id columns left out; (rows, problems)."""
    out = run([b"mdb-export", b"-b", b"hex", path.encode(), table])
    problems = []
    table = table.decode("latin-1")
    err = out.stderr.decode("latin-1")
    if "brute force" in err:
        problems.append(f"mdbtools fell back to a brute-force read of {table}")
    if out.returncode != 0:
        problems.append(f"mdb-export failed on {table}: {err.strip()[:200]}")
    reader = csv.reader(io.StringIO(out.stdout.decode("latin-1"), newline=""))
    rows = list(reader)
    if not rows:
        return [], problems
    header = rows[0]
    left_out = {s.lower() for s in ID_COLUMNS + list(skip_columns)}
    skip = {i for i, c in enumerate(header) if f"{table}.{c}".lower() in left_out}
    body = sorted("\x1f".join(v for i, v in enumerate(r) if i not in skip) for r in rows[1:])
    return body, problems


def mdbreader_dump(readers, script, path, password, skip_columns=()):
    if not os.path.isdir(os.path.join(readers, "node_modules", "mdb-reader")):
        return None
    out = run(["node", script, readers, path, password or ""] + ID_COLUMNS + list(skip_columns))
    if out.returncode != 0:
        return "error: " + out.stderr.decode("utf-8", "replace")[-300:]
    return out.stdout


def compact(cli, src, dst, password_file):
    cmd = [cli, "compact"]
    if password_file:
        cmd += ["--password-file", password_file]
    return run(cmd + ["--output", dst, src])


def main():
    cli, corpus, readers = sys.argv[1:4]
    work = sys.argv[4] if len(sys.argv) > 4 else tempfile.mkdtemp(prefix="ordovane-compact-")
    os.makedirs(work, exist_ok=True)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "compact_dump.mjs")
    has_check = any(l.split()[:1] == ["check"] for l in run([cli, "--help"]).stdout.decode().splitlines())
    failures = []
    with open(os.path.join(corpus, "MANIFEST.tsv"), encoding="utf-8") as f:
        entries = list(csv.DictReader(f, delimiter="\t"))
    for e in entries:
        name, password, encryption = e["file"], e["password"], e["encryption"]
        office = encryption.startswith("office")
        src = os.path.join(corpus, name)
        stem = name.replace("/", "_")
        out1 = os.path.join(work, stem)
        out2 = os.path.join(work, "again-" + stem)
        password_file = None
        if password:
            password_file = os.path.join(work, stem + ".pw")
            with open(password_file, "w", encoding="utf-8") as p:
                p.write(password + "\n")
        before = sha256(src)
        problems = []
        r = compact(cli, src, out1, password_file)
        if r.returncode != 0:
            failures.append(f"{name}: compact failed: {r.stderr.decode(errors='replace').strip()}")
            continue
        if sha256(src) != before:
            problems.append("the input changed")
        size_in, size_out = os.path.getsize(src), os.path.getsize(out1)
        if size_out > size_in:
            problems.append(f"the output is larger ({size_out} > {size_in})")
        r = compact(cli, out1, out2, password_file)
        if r.returncode != 0:
            problems.append("compacting the output failed: " + r.stderr.decode(errors="replace").strip())
        elif os.path.getsize(out2) != size_out:
            problems.append(f"compacting again changed the size ({size_out} -> {os.path.getsize(out2)})")
        if has_check:
            c = run([cli, "check", out1] + (["--password-file", password_file] if password_file else []))
            if c.returncode != 0:
                problems.append("check fails: " + (c.stdout + c.stderr).decode(errors="replace").strip()[:300])
        tables_in, tables_out = ([], []) if office else (mdbtools_tables(src), mdbtools_tables(out1))
        if tables_in != tables_out:
            problems.append("mdbtools lists other tables")
        calc_memo = [] if office else calculated_memo_columns(src, tables_in)
        for t in tables_in:
            a, pa = mdbtools_rows(src, t, calc_memo)
            b, pb = mdbtools_rows(out1, t, calc_memo)
            problems += pb
            if a != b:
                problems.append(f"mdbtools reads other rows in {t} ({len(a)} vs {len(b)})")
        for t in sorted({c.rsplit(".", 1)[0] for c in calc_memo}):
            if ordovane_export(cli, src, t, password_file) != ordovane_export(cli, out1, t, password_file):
                problems.append(f"ordovane-cli exports other rows of {t}, which has a calculated Memo column")
        readable = e["mdbreader_reads"] == "yes"
        da = mdbreader_dump(readers, script, src, password, calc_memo) if readable else None
        db = mdbreader_dump(readers, script, out1, password, calc_memo) if readable else None
        if isinstance(db, bytes) and b'"countMatches":false' in db:
            problems.append("a stored row count of the output does not match its rows")
        strip = lambda d: d.replace(b'"countMatches":false', b'"countMatches":true') if isinstance(d, bytes) else d
        if da is not None and strip(da) != strip(db):
            problems.append("mdb-reader reads other rows: " + (str(db)[:200] if isinstance(db, str) else "different"))
        if name == "mdbtestdata/nwind.mdb":
            # It must lose at least its dead pages (268 of 1466 by the liveness walk).
            dead = 268
            info = run([cli, "info", "--json", src])
            if info.returncode == 0 and b"dead_pages" in info.stdout:
                import json
                dead = json.loads(info.stdout).get("dead_pages") or dead
            lost = (size_in - size_out) // 2048
            if lost < dead:
                problems.append(f"loses {lost} pages, fewer than its {dead} dead pages")
        shrink = 1 - size_out / size_in
        line = f"{name}: {size_in} -> {size_out} bytes, {shrink:.1%} smaller"
        if name in SHRINK and shrink < SHRINK[name]:
            problems.append(f"shrinks {shrink:.1%}, less than {SHRINK[name]:.0%}")
        print(line + ("" if not problems else "  FAILED"))
        for p in problems:
            print("   ", p[:300])
        failures += [f"{name}: {p}" for p in problems]
        for p in (out1, out2):
            if os.path.exists(p):
                os.remove(p)
    if len(sys.argv) <= 4:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
