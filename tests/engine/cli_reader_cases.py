#!/usr/bin/env python3
"""Table of ordovane-cli invocations for the reading commands (info, tables, export) and the shared
password options: exit code, and what stdout / stderr must (or must not) contain.

Usage: cli_reader_cases.py CLI CORPUS_DIR
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    cli, corpus = sys.argv[1:3]
    c = lambda rel: os.path.join(corpus, rel)
    tmp = tempfile.mkdtemp(prefix="ordovane-cli-")
    files = {
        "right": "password\n",
        "right_crlf": "password\r\nsecond line\n",
        "blank": "password \n",
        "wrong": "Geheimnis42\n",
        "office": "1234",
    }
    for name, text in files.items():
        with open(os.path.join(tmp, name), "w", encoding="utf-8", newline="") as f:
            f.write(text)
    pw = lambda name: os.path.join(tmp, name)
    with open(os.path.join(tmp, "random.mdb"), "wb") as f:
        f.write(os.urandom(8192))
    protected = c("mdb-reader/password/V2000_with-password.mdb")
    nwind = c("mdbtestdata/nwind.mdb")

    # (name, args, exit code, stdout must contain, stderr must contain, text that must appear nowhere)
    cases = [
        ("no command", [], 2, "", "subcommand", None),
        ("help", ["--help"], 0, "export", "", None),
        ("command help", ["info", "--help"], 0, "--password-file", "", None),
        ("unknown option", ["info", "--bogus", nwind], 2, "", "", None),
        ("no password on the command line", ["tables", "--password", "password", protected], 2, "", "", None),
        ("both password options", ["tables", "--password-file", pw("right"), "--ask-password", protected], 2, "", "", None),
        ("missing file", ["info", os.path.join(tmp, "absent.mdb")], 1, "", "does not exist", None),
        ("random bytes", ["info", os.path.join(tmp, "random.mdb")], 1, "", "not an Access database", None),
        ("a folder", ["tables", tmp], 1, "", "not a regular file", None),
        ("tables", ["tables", nwind], 0, "Order Details\n", "", None),
        ("protected, no password", ["tables", protected], 3, "", "password", None),
        ("protected, wrong password", ["tables", "--password-file", pw("wrong"), protected], 3, "", "not correct",
         "Geheimnis42"),
        ("protected, trailing blank", ["tables", "--password-file", pw("blank"), protected], 3, "", "not correct", None),
        ("protected, right password", ["tables", "--password-file", pw("right"), protected], 0, "Table1", "", None),
        ("first line only, CRLF", ["tables", "--password-file", pw("right_crlf"), protected], 0, "Table1", "", None),
        ("missing password file", ["tables", "--password-file", pw("absent"), protected], 1, "", "password file", None),
        ("no terminal to ask on", ["tables", "--ask-password", protected], 1, "", "terminal", None),
        ("unprotected ignores a password", ["tables", "--password-file", pw("wrong"), nwind], 0, "Shippers", "", None),
        ("office file with its password", ["tables", "--password-file", pw("office"), c("jackcess-encrypt/db2013-enc.accdb")],
         0, "Customers", "", None),
        ("office file without password", ["tables", c("jackcess-encrypt/db2013-enc.accdb")], 3, "", "office-agile", None),
        ("export", ["export", nwind, "Shippers"], 0,
         "ShipperID,CompanyName,Phone\r\n1,Speedy Express,(503) 555-9831\r\n2,United Package,(503) 555-3199\r\n"
         "3,Federal Shipping,(503) 555-9931\r\n", "", None),
        ("export quotes and dates", ["export", c("mdbtestdata/DateTestDatabase.mdb"), "DateTest"], 0,
         "6,2021-12-02T00:00:00,2021-12-02T00:00:00,2021-12-02T00:00:00,\"New line\r\nin field\",No new line\r\n", "", None),
        ("export binary as hex", ["export", nwind, "Categories"], 0,
         "1,Beverages,\"Soft drinks, coffees, teas, beers, and ales\",151c2f0002000000", "", None),
        ("export unknown table", ["export", nwind, "Nope"], 1, "", "no table named", None),
        ("export without a table", ["export", nwind], 2, "", "", None),
    ]
    failures = 0
    for name, args, code, out_has, err_has, never in cases:
        p = subprocess.run([cli, *args], capture_output=True, stdin=subprocess.DEVNULL, start_new_session=True)
        out = p.stdout.decode("utf-8", "replace")
        err = p.stderr.decode("utf-8", "replace")
        problems = []
        if p.returncode != code:
            problems.append(f"exit {p.returncode}, expected {code}")
        if out_has and out_has not in out:
            problems.append(f"stdout lacks {out_has!r}")
        if err_has and err_has not in err:
            problems.append(f"stderr lacks {err_has!r}: {err.strip()!r}")
        if never and (never in out or never in err):
            problems.append(f"{never!r} was printed")
        if problems:
            failures += 1
            print(f"FAIL {name}: {'; '.join(problems)}")
        else:
            print(f"ok   {name}")

    # info --json: the fields every command reports, then these, and Northwind's measured pages.
    p = subprocess.run([cli, "info", "--json", nwind], capture_output=True)
    info = json.loads(p.stdout)
    keys = ["path", "status", "size_before", "size_after", "format", "encryption", "error_code", "error_message",
            "page_size", "pages", "live_pages", "dead_pages", "page_types", "tables", "password_protected",
            "unknown_column_types"]
    expected = {"format": "Jet3", "page_size": 2048, "pages": 1466, "live_pages": 1198, "dead_pages": 268,
                "tables": 9, "encryption": "none", "password_protected": False, "unknown_column_types": []}
    if list(info.keys()) != keys or any(info[k] != v for k, v in expected.items()) or \
            sum(info["page_types"].values()) != info["live_pages"]:
        failures += 1
        print(f"FAIL info --json of nwind.mdb: {info}")
    else:
        print("ok   info --json of nwind.mdb")
    p = subprocess.run([cli, "info", "--json", protected], capture_output=True)
    info = json.loads(p.stdout)
    shown = {k: v for k, v in info.items() if k not in ("path", "password_protected")}  # the file is named "...password"
    if info["password_protected"] is not True or info["tables"] is not None or "password" in json.dumps(shown):
        failures += 1
        print(f"FAIL info --json of a protected file without its password: {info}")
    else:
        print("ok   info --json of a protected file without its password")
    shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
