#!/usr/bin/env python3
"""scripts/compact-many over a scratch folder tree, with GNU parallel on this machine only (--sshlogin :):
every database below the tree (any depth, any letter case, names with spaces) gets exactly one line in the
merged report, compacted copies land in the same tree under the output folder and check out, other files are
left alone, and the exit status follows ordovane-cli's.

Usage: compact_many_cases.py COMPACT_MANY CLI CORPUS_DIR      (exit 77 without GNU parallel or jq)
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    script, cli, corpus = sys.argv[1:4]
    if shutil.which("parallel") is None or shutil.which("jq") is None:
        print("skipped: needs GNU parallel and jq")
        return 77
    tmp = tempfile.mkdtemp(prefix="ordovane-compact-many-")
    src = os.path.join(tmp, "src")
    # The tree: where each database comes from (None: random bytes), below src.
    tree = {
        "nwind.mdb": "mdbtestdata/nwind.mdb",
        "Sub Dir/deeper/Q1.2024.ACCDB": "mdb-reader/V2010/test.accdb",
        "Sub Dir/numeric.accdb": "mdb-reader/V2007/numeric.accdb",
        "bad/random.mdb": None,
        "locked/with password.mdb": "mdb-reader/password/V2000_with-password.mdb",
    }
    for rel, origin in tree.items():
        path = os.path.join(src, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if origin:
            shutil.copyfile(os.path.join(corpus, origin), path)
        else:
            with open(path, "wb") as f:
                f.write(os.urandom(8192))
    with open(os.path.join(src, "Sub Dir", "notes.txt"), "w") as f:
        f.write("not a database\n")
    with open(os.path.join(tmp, "password"), "w") as f:
        f.write("password\n")

    def run(name, args, source, expected_status, expected_lines):
        """Runs compact-many into a fresh output folder; expected_lines: {path below source: (status, error_code)}."""
        out = os.path.join(tmp, "out-" + name.replace(" ", "-"))
        p = subprocess.run([script, *args, source, out], capture_output=True, text=True, stdin=subprocess.DEVNULL)
        problems = []
        if p.returncode != expected_status:
            problems.append(f"exit {p.returncode}, expected {expected_status}: {p.stderr.strip()}")
        report = os.path.join(out, "report.jsonl")
        lines = [json.loads(l) for l in open(report)] if os.path.exists(report) else []
        got = {os.path.relpath(l["path"], source): (l["status"], l["error_code"]) for l in lines}
        if len(lines) != len(expected_lines) or got != expected_lines:
            problems.append(f"report {got}, expected {expected_lines}")
        for line in lines:
            rel = os.path.relpath(line["path"], source)
            if line["status"] == "ok":
                base, ext = os.path.splitext(rel)
                want = os.path.join(out, base + "-reduced" + ext)
                if line["output"] != want or os.path.getsize(want) != line["size_after"]:
                    problems.append(f"{rel}: output {line['output']!r}, expected {want!r} of size_after")
                elif subprocess.run([cli, "check", "-q", "--password-file", os.path.join(tmp, "password"), want]).returncode:
                    problems.append(f"{want} does not check out")
        written = sorted(os.path.relpath(os.path.join(d, f), out) for d, _, fs in os.walk(out) for f in fs)
        expected_written = sorted(["report.jsonl"] + [
            os.path.splitext(r)[0] + "-reduced" + os.path.splitext(r)[1] for r, (s, _) in expected_lines.items()
            if s == "ok"])
        if written != expected_written:
            problems.append(f"output folder holds {written}, expected {expected_written}")
        return problems

    everything = {
        "nwind.mdb": ("ok", None),
        "Sub Dir/deeper/Q1.2024.ACCDB": ("ok", None),
        "Sub Dir/numeric.accdb": ("ok", None),
        "bad/random.mdb": ("failed", "not_access"),
        "locked/with password.mdb": ("failed", "wrong_password"),
    }
    base = ["--cli", cli, "--sshlogin", ":", "--jobs", "2"]
    locked = os.path.join(src, "locked")
    cases = [
        ("whole tree", base, src, 1, everything),
        ("only the protected file, no password", base, locked, 3, {"with password.mdb": ("failed", "wrong_password")}),
        ("only the protected file, with its password", base + ["--password-file", os.path.join(tmp, "password")],
         locked, 0, {"with password.mdb": ("ok", None)}),
        ("no ordovane-cli on the machine", ["--cli", os.path.join(tmp, "absent-cli"), "-S", ":"], locked, 1,
         {"with password.mdb": ("failed", "not_run")}),
    ]
    failures = 0
    for name, args, source, status, lines in cases:
        problems = run(name, args, source, status, lines)
        failures += bool(problems)
        print(f"{'FAIL' if problems else 'ok  '} {name}{': ' + '; '.join(problems) if problems else ''}")

    # Usage errors: --transfer to this machine (nothing to copy), and a missing folder.
    for name, args in [("--transfer with :", ["--transfer", "-S", ":", src, os.path.join(tmp, "o")]),
                       ("no such folder", [os.path.join(tmp, "absent"), os.path.join(tmp, "o")])]:
        p = subprocess.run([script, *args], capture_output=True, text=True)
        ok = p.returncode == 2 and p.stderr
        failures += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {name}{'' if ok else f': exit {p.returncode}'}")
    shutil.rmtree(tmp)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
