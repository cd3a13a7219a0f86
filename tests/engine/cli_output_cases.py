#!/usr/bin/env python3
"""Table of ordovane-cli invocations for what every file-list command shares: --version, the exit status
(0, 1 a file failed, 2 usage, 3 only password failures), --json (one object per input file, in order, with
the common fields) and --quiet.

Usage: cli_output_cases.py CLI CORPUS_DIR VERSION
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

COMMON_KEYS = ["path", "status", "size_before", "size_after", "format", "encryption", "error_code", "error_message"]


def json_problems(out, expected_lines):
    """Each stdout line is one JSON object with the common keys first; line i holds expected_lines[i]."""
    lines = out.splitlines()
    if len(lines) != len(expected_lines):
        return [f"{len(lines)} lines, expected {len(expected_lines)}: {out!r}"]
    problems = []
    for i, (line, expected) in enumerate(zip(lines, expected_lines)):
        try:
            obj = json.loads(line)
        except ValueError as e:
            problems.append(f"line {i + 1} is not JSON ({e}): {line!r}")
            continue
        if list(obj)[:len(COMMON_KEYS)] != COMMON_KEYS:
            problems.append(f"line {i + 1} keys {list(obj)}")
        if (obj["status"] == "ok") != (obj["error_code"] is None) or (obj["error_code"] is None) != (
                obj["error_message"] is None):
            problems.append(f"line {i + 1}: status and error disagree: {obj}")
        for key, want in expected.items():
            got = obj.get(key, "<absent>")
            ok = want(obj) if callable(want) else got == want  # a callable judges the whole line
            if not ok:
                problems.append(f"line {i + 1}: {key} = {got!r}")
        # A compacted file is where the line says, with the size it gives; a failed one is nowhere.
        if "output" in obj:
            if obj["status"] == "ok" and os.path.getsize(obj["output"]) != obj["size_after"]:
                problems.append(f"line {i + 1}: size_after is not the output's size")
            if obj["status"] != "ok" and obj["output"] is not None:
                problems.append(f"line {i + 1}: a failed compaction names an output")
    return problems


def parallel_output_problems(out, inputs, out_dir):
    """Human output of a run over several files: one line per compacted file (any order), a blank line,
    "Summary:", every input in the order given, and the count line."""
    problems = []
    lines = out.splitlines()
    if "Summary:" not in lines:
        return [f"no summary: {out!r}"]
    head, summary = lines[:lines.index("Summary:")], lines[lines.index("Summary:") + 1:]
    compacted = [p for p in inputs if os.path.exists(p)]
    if sorted(l.split(": ")[0] for l in head if l) != sorted(compacted):
        problems.append(f"per-file lines {head}")
    if [l.strip().split(": ")[0] for l in summary[:len(inputs)]] != inputs:
        problems.append(f"summary not in input order: {summary}")
    if summary[len(inputs):] != [f"{len(compacted)} of {len(inputs)} files compacted: " + summary[-1].split(": ", 1)[-1]]:
        problems.append(f"count line {summary[len(inputs):]}")
    for p in compacted:
        name, ext = os.path.splitext(os.path.basename(p))
        if not os.path.exists(os.path.join(out_dir, f"{name}-reduced{ext}")):
            problems.append(f"no output for {p}")
    return problems


def same_name_problems(out, out_dir):
    """The first of two inputs named alike is compacted; the second fails and names no output."""
    objs = {json.loads(line)["path"]: json.loads(line) for line in out.splitlines()}
    first, second = sorted(objs)  # .../V2000/test.mdb sorts before .../V2003/test.mdb
    problems = []
    if objs[first]["status"] != "ok" or objs[second]["error_code"] != "destination" or objs[second]["output"] is not None:
        problems.append(f"lines {objs}")
    if os.listdir(out_dir) != ["test-reduced.mdb"]:
        problems.append(f"folder holds {os.listdir(out_dir)}")
    return problems


def main():
    cli, corpus, version = sys.argv[1:4]
    c = lambda rel: os.path.join(corpus, rel)
    tmp = tempfile.mkdtemp(prefix="ordovane-cli-output-")
    t = lambda name: os.path.join(tmp, name)
    for name, text in {"wrong": "Geheimnis42\n", "office": "1234\n"}.items():
        with open(t(name), "w") as f:
            f.write(text)
    with open(t("random.mdb"), "wb") as f:
        f.write(os.urandom(8192))
    nwind = c("mdbtestdata/nwind.mdb")
    protected = c("mdb-reader/password/V2000_with-password.mdb")
    office = c("jackcess-encrypt/db2013-enc.accdb")
    missing = t("absent.mdb")
    # A scratch copy of Northwind whose first index leaf page claims to be a data page: it opens, and the
    # check finds one inconsistency.
    with open(nwind, "rb") as f:
        bad = bytearray(f.read())
    leaf = next(n for n in range(1, len(bad) // 2048) if bad[n * 2048] == 0x04)
    bad[leaf * 2048] = 0x01
    with open(t("bad.mdb"), "wb") as f:
        f.write(bad)
    out_dir = t("out")
    os.mkdir(out_dir)
    not_utf8 = os.fsencode(tmp) + b"/caf\xe9.mdb"  # a Latin-1 name: the JSON line must still be valid UTF-8
    shrank = lambda o: o["size_after"] < o["size_before"]
    v2000, v2003 = c("mdb-reader/V2000/empty.mdb"), c("mdb-reader/V2003/numeric.mdb")
    jobs_dir = t("jobs")
    for d in (jobs_dir, t("jobs-json"), t("same")):
        os.mkdir(d)

    ok_nwind = {"path": nwind, "status": "ok", "format": "Jet3", "encryption": "none", "size_before": 3002368}
    not_found = {"status": "failed", "error_code": "not_found", "size_before": None, "format": None}
    wrong_pw = {"status": "failed", "error_code": "wrong_password"}

    # (name, args, exit code, stdout: exact text or a list of expected JSON lines, stderr: substring or "" = empty)
    cases = [
        ("version", ["--version"], 0, f"ordovane-cli {version}\n", ""),
        ("exit status in --help", ["--help"], 0, None, ""),
        ("info --json, one line per file in order", ["info", "--json", nwind, protected, missing], 1,
         [dict(ok_nwind, size_after=None, tables=9),
          {"status": "ok", "format": "Jet4", "password_protected": True, "tables": None},
          dict(not_found, path=missing, pages=None, tables=None, password_protected=None)], "does not exist"),
        ("info --json --quiet still prints the lines", ["info", "--json", "-q", nwind], 0, [ok_nwind], ""),
        ("check --json: ok, inconsistent, not found", ["check", "--json", nwind, t("bad.mdb"), missing], 1,
         [dict(ok_nwind, health="ok", findings=[], notes=[]),
          {"status": "inconsistent", "error_code": "damaged", "health": "damage",
           "findings": lambda o: len(o["findings"]) == 1 and "page type" in o["findings"][0]},
          dict(not_found, health=None, findings=None, notes=None)], "1 inconsistency"),
        ("check --json, wrong password", ["check", "--json", "--password-file", t("wrong"), protected], 3,
         [dict(wrong_pw, format="Jet4", encryption="none", size_before=335872)], "not correct"),
        ("check --json, office file without password", ["check", "--json", office], 3,
         [dict(wrong_pw, format="ACE14", encryption="office-agile")], "password"),
        ("password failures and another failure", ["check", "--json", office, missing], 1,
         [wrong_pw, not_found], "does not exist"),
        ("compact --json with a password", ["compact", "--json", "-j", "1", "--password-file", t("office"), "-d", out_dir, nwind, office],
         0, [dict(ok_nwind, size_after=shrank, output=os.path.join(out_dir, "nwind-reduced.mdb")),
             {"status": "ok", "format": "ACE14", "encryption": "office-agile", "size_after": shrank}], ""),
        ("compact --json, not a database", ["compact", "--json", "-d", out_dir, t("random.mdb")], 1,
         [{"status": "failed", "error_code": "not_access", "output": None}], "not an Access database"),
        ("compact --json, wrong password", ["compact", "--json", "--password-file", t("wrong"), "-o", t("p.mdb"), protected],
         3, [dict(wrong_pw, output=None)], "not correct"),
        ("compact --json, a name that is not UTF-8", ["compact", "--json", "-d", out_dir, not_utf8], 1,
         [{"path": os.path.join(tmp, "caf\ufffd.mdb"), "error_code": "not_found"}], "does not exist"),
        ("compact --json, usage error", ["compact", "--json", nwind], 2, "", "--output"),
        ("compact --quiet", ["compact", "--quiet", "-d", out_dir, nwind], 0, "", ""),
        ("compact -q, a failure still on stderr", ["compact", "-q", "-d", out_dir, nwind, missing], 1, "", "does not exist"),
        ("check -q", ["check", "-q", nwind], 0, "", ""),
        ("check of one file as before", ["check", nwind], 0, "ok\n", ""),
        ("check of files that do not read prints nothing for them", ["check", missing, t("random.mdb")], 1, "",
         "not an Access database"),
        ("check of several files names each", ["check", nwind, t("bad.mdb")], 1,
         f"{nwind}: ok\n{t('bad.mdb')}: table 2, index 1: index with root page {leaf}: page {leaf}: index page: page type 1 "
         "is not an index page\n", "1 inconsistency"),
        ("compact of one file as before", ["compact", "-o", t("n.mdb"), nwind], 0,
         f"{nwind}: 2.86 MB -> 2.31 MB ({t('n.mdb')})\n", ""),
        ("compact --jobs 2: a line per file as it finishes, then a summary in input order",
         ["compact", "--jobs", "2", "-d", jobs_dir, v2000, nwind, missing, v2003], 1,
         lambda out: parallel_output_problems(out, [v2000, nwind, missing, v2003], jobs_dir), "does not exist"),
        ("compact --jobs 2 --json: one line per file, whatever the order",
         ["compact", "--json", "--jobs", "2", "-d", t("jobs-json"), v2003, nwind, v2000], 0,
         lambda out: sorted(json.loads(line)["path"] for line in out.splitlines()) != sorted([v2003, nwind, v2000])
         and [f"paths {out!r}"] or [], ""),
        ("compact: two inputs of one name refuse the later one",
         ["compact", "--json", "--jobs", "2", "-d", t("same"), c("mdb-reader/V2000/test.mdb"), c("mdb-reader/V2003/test.mdb")], 1,
         lambda out: same_name_problems(out, t("same")), "same output name"),
    ]
    failures = 0
    for name, args, code, out_want, err_want in cases:
        p = subprocess.run([cli, *args], capture_output=True, stdin=subprocess.DEVNULL, start_new_session=True)
        out = p.stdout.decode("utf-8", "replace")
        err = p.stderr.decode("utf-8", "replace")
        problems = []
        if p.returncode != code:
            problems.append(f"exit {p.returncode}, expected {code}")
        if isinstance(out_want, list):
            problems += json_problems(out, out_want)
        elif callable(out_want):
            problems += out_want(out)
        elif out_want is not None and out != out_want:
            problems.append(f"stdout {out!r}, expected {out_want!r}")
        if err_want == "" and err:
            problems.append(f"stderr not empty: {err!r}")
        if err_want and err_want not in err:
            problems.append(f"stderr lacks {err_want!r}: {err!r}")
        if name == "exit status in --help" and not all(f"  {n}  " in out for n in range(4)):
            problems.append(f"--help does not list exit codes 0 to 3: {out!r}")
        if problems:
            failures += 1
            print(f"FAIL {name}: {'; '.join(problems)}")
        else:
            print(f"ok   {name}")
    shutil.rmtree(tmp)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
