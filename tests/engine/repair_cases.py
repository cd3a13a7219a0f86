#!/usr/bin/env python3
"""`ordovane-cli repair` on damaged copies of corpus files: a table of cases, a few per kind of damage, each
copy made at test time in a temporary folder by the seeded damage bench/repair uses (the same file, kind and
seed always give the same copy; `bench/repair --case FILE KIND SEED` shows one in detail).

For each case: the exit code; the --json report's status and fields; the input's bytes unchanged; then, for
an output, that it passes `check`, lists and exports in mdbtools and mdb-reader with the rows it holds, keeps
every row of the undamaged file whose pages survived (ordovane-bench-row-pages lists the rows and their
pages), invents none (rows are compared as multisets per table), changes none (but where the case says the
damage hides in a value's bytes), and that the report names each table that lost rows. Exit 0 must mean
nothing was lost. Then: usage errors exit 2 and write nothing; a file that needs no repair exits 0 and holds
the rows `compact` gives; a file with nothing to save exits 1 and leaves no output; --output-dir names the
output <name>-repaired.<ext>.

Usage: repair_cases.py ORDOVANE_CLI ROW_PAGES CORPUS_DIR READERS_DIR BENCH_DIR
"""
import hashlib
import json
import shutil
import subprocess
import sys
import tempfile
from collections import Counter
from pathlib import Path

NWIND = "mdbtestdata/nwind.mdb"            # Jet3, 2 KiB pages, 9 tables, memo and OLE values
ASAMPLE = "mdb-reader/real/ASampleDatabase.accdb"  # ACE, one table of 65 rows on three pages
CHURNED = "bloated/asample-churned.accdb"  # ACE, 614 rows with long values over thousands of pages
CHURNED_LONGTEXT = "bloated/longtext2016-churned.accdb"  # ACE, 912 rows indexed ByName ("name-447962")
CHURNED_2010 = "bloated/test2010-churned.accdb"  # ACE14, text indexed in Access 2010's General order
V2000_NUMERIC = "mdb-reader/V2000/numeric.mdb"  # Jet4, one row in `test`, no index naming it
V2003_TEST = "mdb-reader/V2003/test.mdb"   # Jet4, four tables whose definitions lie near the end
CALC = "jackcess/calcFieldTestV2010.accdb"  # ACE, calculated columns with Memo results

# (file, kind of damage, seed, exit code, what the case shows). A case whose damage may change a value
# without a trace ends its `what` with "(altered)": changed rows are allowed there, never invented ones.
CASES = [
    (NWIND, "truncated_mid_page", 2, 3, "a table cut in its middle keeps the rows before the cut"),
    (NWIND, "truncated_at_page", 4, 3, "tables beyond the cut are named lost, the one cut through keeps its part"),
    (V2003_TEST, "truncated_at_page", 0, 3, "permission rows of tables lost with the cut are left out like a dropped table's"),
    (CHURNED, "truncated_at_page", 4, 3, "a cut at a page boundary near the end"),
    (CHURNED, "truncated_at_page", 0, 3, "ByName's pages cut off: its hyphenated text keys rebuilt from the rows"),
    (CHURNED_LONGTEXT, "index_page_bits", 0, 3, "a damaged ByName page: hyphenated keys rebuilt, no row lost"),
    (CHURNED_2010, "truncated_at_page", 0, 3, "ByName's pages cut off: its keys in the 2010 order rebuilt from the rows"),
    (CHURNED_2010, "index_page_bits", 0, 3, "Table1's damaged text PrimaryKey: its 2010-order keys rebuilt"),
    (ASAMPLE, "zeroed_page", 0, 3, "a zeroed data page costs only its rows"),
    (NWIND, "zeroed_page", 3, 3, "a zeroed long-value page empties one value, the row stays"),
    (V2000_NUMERIC, "zeroed_page", 0, 3, "a table's only data page zeroed: its row counted lost by the definition"),
    (CALC, "zeroed_page", 4, 3, "a zeroed page holding calculated Memo results"),
    (ASAMPLE, "duplicated_page", 4, 3, "a data page copied over another of the same table: no row twice"),
    (ASAMPLE, "duplicated_page", 0, 3, "a data page overwritten by another table's page"),
    (NWIND, "duplicated_page", 4, 3, "a page of Order Details overwritten"),
    (ASAMPLE, "row_structure", 3, 3, "a row's offset entry turned into an overflow pointer"),
    (ASAMPLE, "row_structure", 1, 3, "a row's column count"),
    (NWIND, "row_structure", 1, 3, "a damaged offset entry costs at most its page"),
    (NWIND, "row_structure", 2, 3, "a null mask the check finds damaged: the row never comes back changed"),
    (NWIND, "table_definition_bits", 2, 3, "a damaged definition costs its table, never another"),
    (NWIND, "index_page_bits", 2, 3, "a damaged index is rebuilt from the rows, no row lost"),
    (NWIND, "usage_map_bits", 0, 3, "a damaged usage map: the table's pages found by their owner"),
    (ASAMPLE, "usage_map_bits", 0, 3, "a usage map naming a long-value page as a data page"),
    (CHURNED, "usage_map_bits", 1, 0, "a bitmap page of a reference map"),
    (ASAMPLE, "left_open_unmapped_page", 1, 3, "a data page missing from its usage map keeps its rows"),
    (NWIND, "left_open_unmapped_page", 0, 3, "the same on Jet3"),
    (NWIND, "left_open_row_count", 0, 0, "a stale row count loses nothing"),
    (ASAMPLE, "left_open_torn_page", 2, 3, "a half-written page: its rows lost, none made up from zeros"),
    (NWIND, "left_open_torn_page", 0, 3, "the same on Jet3"),
    (ASAMPLE, "left_open_partial_append", 0, 3, "half an appended page: nothing taken from it"),
    (ASAMPLE, "value_bytes", 0, 0, "a flipped bit in a value cannot be seen (altered)"),
]

STATUS = {0: "ok", 3: "repaired", 1: "failed"}
COMMON_FIELDS = ["path", "status", "size_before", "size_after", "format", "encryption", "error_code",
                 "error_message", "output"]


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def run(cmd, timeout=120):
    return subprocess.run([str(c) for c in cmd], capture_output=True, timeout=timeout)


def report_of(p):
    """The one --json object of a run, or None."""
    lines = p.stdout.decode("utf-8", "replace").strip().splitlines()
    try:
        return json.loads(lines[0]) if lines else None
    except ValueError:
        return None


class Env:
    def __init__(self, argv):
        self.cli, self.tool, corpus, readers, bench = argv
        self.corpus, self.readers = Path(corpus).resolve(), Path(readers).resolve()
        sys.dont_write_bytecode = True
        sys.path.insert(0, str(Path(bench).resolve()))
        import damaged_copies
        import repair_compare
        self.dc, self.rc = damaged_copies, repair_compare
        self.facts = {}

    def facts_of(self, rel):
        if rel not in self.facts:
            facts, message = self.rc.list_rows(self.tool, self.corpus / rel, 60)
            if facts is None or facts.errors:
                raise RuntimeError(f"{rel}: the rows of the undamaged file do not list: {message}")
            self.facts[rel] = facts
        return self.facts[rel]

    def output_problems(self, output):
        """What is wrong with an output: check, the row lister, the two readers. ([problems], facts)"""
        problems = []
        chk = run([self.cli, "check", output])
        if chk.returncode != 0:
            problems.append("the output fails check: " + (chk.stdout + chk.stderr).decode(errors="replace")[:300])
        out, message = self.rc.list_rows(self.tool, output, 60)
        if out is None or out.errors:
            problems.append(f"the output's rows do not list: {message or out.errors}")
            return problems, None
        counts = Counter(r["row"] for r in out.rows)
        for t in out.tables:
            counts.setdefault(t, 0)
        for what in (self.rc.mdbtools_reads(output, counts, 60),
                     self.rc.mdbreader_reads(output, counts, 60, self.readers)):
            if what:
                problems.append(what)
        return problems, out


def damage_case(env, work, n, case):
    rel, kind, seed, code, what = case
    problems = []
    source = env.corpus / rel
    orig = env.facts_of(rel)
    data, damage = env.dc.damaged_copy(source, kind, seed, orig, corpus=env.corpus)
    copy = work / f"case{n}{source.suffix}"
    output = work / f"case{n}-out{source.suffix}"
    copy.write_bytes(data)
    before = sha256(copy)
    p = run([env.cli, "repair", copy, "--output", output, "--json"])
    report = report_of(p)
    if p.returncode != code:
        problems.append(f"exit {p.returncode}, expected {code}: {p.stderr.decode(errors='replace').strip()[:300]}")
    if report is None:
        problems.append("no --json report")
        report = {}
    elif report.get("status") != STATUS.get(p.returncode):
        problems.append(f"status {report.get('status')!r} with exit {p.returncode}")
    missing = [f for f in COMMON_FIELDS + (["repair"] if p.returncode in (0, 3) else []) if f not in report]
    if missing:
        problems.append(f"the report lacks {missing}")
    if sha256(copy) != before:
        problems.append("the input was written to")
    if p.returncode == 1:
        if output.exists():
            problems.append("exit 1 left an output")
        return problems
    if not output.exists():
        return problems + ["no output"]
    more, out = env.output_problems(output)
    problems += more
    tallies = env.rc.compare(orig, damage, out)
    altered_ok = what.endswith("(altered)")
    rep = report.get("repair") or {}
    named_lost = {t.get("name") for t in rep.get("tables_lost", [])}
    kept = {t.get("name"): t for t in rep.get("tables", [])}
    lost_any = False
    for name, t in tallies.items():
        c = t.counts
        if c["missed"]:
            problems.append(f"{name}: {c['missed']} rows whose pages survived are missing, e.g. "
                            f"{json.dumps(t.missed[0][0], ensure_ascii=False)[:160]} from slot {t.missed[0][1]}")
        if c["invented"]:
            problems.append(f"{name}: {c['invented']} rows invented, e.g. "
                            f"{json.dumps(t.invented[0][0], ensure_ascii=False)[:160]} ({t.invented[0][1]})")
        if c["altered"] and not altered_ok:
            problems.append(f"{name}: {c['altered']} rows changed, e.g. {json.dumps(t.altered[0][0])[:160]}")
        lost = c["lost"] - c["altered"]
        lost_any = lost_any or lost > 0
        # A table whose catalog row was destroyed cannot be named by anything.
        if lost > 0 and name not in named_lost and c["nameable"]:
            k = kept.get(name) or {}
            if not c["in_output"]:
                problems.append(f"{name} is gone from the output and the report does not name it lost")
            elif not k.get("rows_lost") and not (c["emptied"] and k.get("long_values_emptied")):
                problems.append(f"{name} lost {lost} rows, the report names no loss: {json.dumps(k)[:200]}")
    if p.returncode == 0 and lost_any:
        problems.append("exit 0, yet rows were lost")
    return problems


def usage_cases(env, work):
    problems = []
    src = work / "usage.mdb"
    shutil.copyfile(env.corpus / NWIND, src)
    out = work / "usage-out.mdb"
    folder = work / "usage-dir"
    folder.mkdir()
    for args in ([], [src], [src, "--output", out, "--output-dir", folder], [src, "--output", out, "--no-such-option"],
                 ["--output", out]):
        p = run([env.cli, "repair", *args])
        if p.returncode != 2:
            problems.append(f"repair {' '.join(map(str, args))}: exit {p.returncode}, expected 2")
        if out.exists() or any(folder.iterdir()):
            problems.append(f"repair {' '.join(map(str, args))}: wrote an output")
            out.unlink(missing_ok=True)
    return problems


def undamaged_cases(env, work):
    """Files that need no repair: exit 0, no loss reported, the rows compaction gives; --output-dir names."""
    problems = []
    for rel in (NWIND, ASAMPLE):
        src = work / ("sound" + Path(rel).suffix)
        shutil.copyfile(env.corpus / rel, src)
        folder = work / "sound-dir"
        folder.mkdir(exist_ok=True)
        p = run([env.cli, "repair", src, "--output-dir", folder, "--json"])
        output = folder / f"sound-repaired{src.suffix}"
        report = report_of(p) or {}
        if p.returncode != 0 or report.get("status") != "ok":
            problems.append(f"{rel}: exit {p.returncode}, status {report.get('status')!r}; expected 0, ok")
        rep = report.get("repair") or {}
        if rep.get("tables_lost") or any(t.get("rows_lost") for t in rep.get("tables", [])):
            problems.append(f"{rel}: the report names losses: {json.dumps(rep)[:300]}")
        if not output.exists():
            problems.append(f"{rel}: --output-dir wrote no {output.name}: {sorted(x.name for x in folder.iterdir())}")
            continue
        more, out = env.output_problems(output)
        problems += [f"{rel}: {m}" for m in more]
        compacted = work / ("compacted" + src.suffix)
        c = run([env.cli, "compact", "--output", compacted, src])
        if c.returncode != 0:
            problems.append(f"{rel}: compact fails: {c.stderr.decode(errors='replace')[:200]}")
            continue
        comp, _ = env.rc.list_rows(env.tool, compacted, 60)

        def rows(f):
            return {t: Counter(tuple(r["values"]) for r in f.rows if r["row"] == t) for t in f.tables}
        if out is not None and comp is not None and rows(out) != rows(comp):
            problems.append(f"{rel}: the repaired file holds other rows than the compacted one")
        if out is not None and rows(out) != rows(env.facts_of(rel)):
            problems.append(f"{rel}: the repaired file holds other rows than the file itself")
        shutil.rmtree(folder)
        compacted.unlink()
    return problems


def nothing_saved_cases(env, work):
    """A file cut to its header page holds no table: exit 1, status failed, no output."""
    problems = []
    for rel in (NWIND, ASAMPLE):
        src = env.corpus / rel
        page = 2048 if rel == NWIND else 4096  # Jet3 pages are 2 KiB
        copy = work / ("header-only" + src.suffix)
        copy.write_bytes(src.read_bytes()[:page])
        output = work / ("header-only-out" + src.suffix)
        p = run([env.cli, "repair", copy, "--output", output, "--json"])
        report = report_of(p) or {}
        if p.returncode != 1 or report.get("status") != "failed":
            problems.append(f"{rel} cut to its header: exit {p.returncode}, status {report.get('status')!r}; "
                            "expected 1, failed")
        if not report.get("error_message"):
            problems.append(f"{rel} cut to its header: no error message in the report")
        if output.exists():
            problems.append(f"{rel} cut to its header: an output was written")
    return problems


def main():
    env = Env(sys.argv[1:6])
    work = Path(tempfile.mkdtemp(prefix="ordovane-repair-cases-"))
    failures = []
    try:
        for n, case in enumerate(CASES):
            for problem in damage_case(env, work, n, case):
                failures.append(f"{case[0]} {case[1]} {case[2]} ({case[4]}): {problem}")
        for name, check in (("usage", usage_cases), ("undamaged", undamaged_cases),
                            ("nothing saved", nothing_saved_cases)):
            failures += [f"{name}: {p}" for p in check(env, work)]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print(f"{len(CASES)} damaged copies and the usage, undamaged and nothing-saved cases: "
          f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
