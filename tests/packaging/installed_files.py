#!/usr/bin/env python3
"""Installs the build into a scratch folder (prefix /usr) and checks what a package would hold: every file in
its place, no library search path relative to the current folder (installed or in the build tree), icons of
the sizes their folders name, the desktop entry and AppStream metainfo passing their validators, manual
pages without groff warnings, the installed ordovane-cli answering --version, and the bash completion
offering what each position wants.

Usage: installed_files.py BUILD_DIR VERSION      (exit 77 when a validator is missing)
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

APP_ID = "example.ordovane.Ordovane"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def completions(script, words, cwd):
    """What the completion offers when the cursor is at the end of the last of `words`."""
    quoted = " ".join("'" + w.replace("'", "'\\''") + "'" for w in words)
    shell = f'source "$1"; COMP_WORDS=({quoted}); COMP_CWORD={len(words) - 1}; _ordovane_cli; printf "%s\\n" "${{COMPREPLY[@]}}"'
    p = subprocess.run(["bash", "-c", shell, "bash", script], capture_output=True, text=True, cwd=cwd)
    return sorted(line for line in p.stdout.splitlines() if line)


def main():
    build, version = sys.argv[1:3]
    tools = ["desktop-file-validate", "appstreamcli", "man"]
    if any(shutil.which(t) is None for t in tools):
        print(f"skipped: needs {', '.join(tools)}")
        return 77
    problems = []
    root = tempfile.mkdtemp(prefix="ordovane-install-")
    dest = os.path.join(root, "dest")
    p = subprocess.run(["cmake", "--install", build, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=dest),
                       capture_output=True, text=True)
    if p.returncode != 0:
        print(f"FAIL cmake --install: {p.stderr}")
        return 1
    usr = os.path.join(dest, "usr")
    u = lambda rel: os.path.join(usr, rel)

    expected = ["bin/ordovane", "bin/ordovane-cli", "share/ordovane/HAND-M.CUR", "share/ordovane/drag.ico",
                "share/ordovane/ordovane.ico", f"share/applications/{APP_ID}.desktop",
                f"share/metainfo/{APP_ID}.metainfo.xml", "share/man/man1/ordovane.1.gz",
                "share/man/man1/ordovane-cli.1.gz", "share/bash-completion/completions/ordovane-cli",
                "share/mime/packages/ordovane.xml"]
    problems += [f"missing {rel}" for rel in expected if not os.path.isfile(u(rel))]
    problems += [f"{rel} is not executable" for rel in expected[:2] if not os.access(u(rel), os.X_OK)]
    # A library search path with an empty or relative entry makes the loader look in the current folder.
    for program in [u("bin/ordovane"), u("bin/ordovane-cli"), os.path.join(build, "bin", "ordovane"),
                    os.path.join(build, "bin", "ordovane-cli")]:
        if not os.path.isfile(program):
            continue
        dyn = subprocess.run(["readelf", "-d", program], capture_output=True, text=True).stdout
        for path in re.findall(r"\((?:RPATH|RUNPATH)\)\s+Library r(?:un)?path: \[(.*)\]", dyn):
            bad = [e for e in path.split(":") if not e.startswith(("/", "$ORIGIN"))]
            if bad:
                problems.append(f"{program} searches libraries in folders relative to the current one ({path})")
    samples = sorted(os.listdir(u("share/ordovane/Samples"))) if os.path.isdir(u("share/ordovane/Samples")) else []
    if not any(s.endswith(".mdb") for s in samples) or not any(s.endswith(".accdb") for s in samples):
        problems.append(f"Samples holds {samples}")
    icons = u("share/icons/hicolor")
    sizes = sorted(os.listdir(icons)) if os.path.isdir(icons) else []
    if "48x48" not in sizes or "256x256" not in sizes:
        problems.append(f"icon sizes {sizes}")
    for folder in sizes:
        n = int(folder.split("x")[0])
        if png_size(os.path.join(icons, folder, "apps", "ordovane.png")) != (n, n):
            problems.append(f"icon in {folder} is not a {n}x{n} PNG")

    for name, cmd in [
        ("desktop-file-validate", ["desktop-file-validate", u(f"share/applications/{APP_ID}.desktop")]),
        ("appstreamcli validate", ["appstreamcli", "validate", "--no-net", u(f"share/metainfo/{APP_ID}.metainfo.xml")]),
    ]:
        p = subprocess.run(cmd, capture_output=True, text=True)
        if p.returncode != 0:
            problems.append(f"{name}: {p.stdout}{p.stderr}")
    for page in ["ordovane.1.gz", "ordovane-cli.1.gz"]:
        p = subprocess.run(["man", "--warnings", "-l", u(f"share/man/man1/{page}")], capture_output=True, text=True,
                           env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANPAGER="cat"))
        if p.returncode != 0 or p.stderr.strip() or re.search(r"@[A-Z_]+@", p.stdout):
            problems.append(f"man {page}: {p.stderr.strip() or 'unfilled @VALUE@'}")
    with open(u(f"share/applications/{APP_ID}.desktop")) as f:
        entry = f.read()
    for line in ["Categories=Utility;Database;", "Icon=ordovane", "Exec=ordovane %F", "application/vnd.ms-access"]:
        if line not in entry:
            problems.append(f"desktop entry lacks {line}")

    p = subprocess.run([u("bin/ordovane-cli"), "--version"], capture_output=True, text=True)
    if p.stdout != f"ordovane-cli {version}\n":
        problems.append(f"installed ordovane-cli --version says {p.stdout!r}")

    # Completion, in a folder with databases (any letter case), another file and a folder.
    work = os.path.join(root, "work")
    os.makedirs(os.path.join(work, "sub"))
    for name in ["a.mdb", "b.ACCDB", "notes.txt"]:
        open(os.path.join(work, name), "w").close()
    script = u("share/bash-completion/completions/ordovane-cli")
    cases = [
        (["ordovane-cli", ""], ["--help", "--version", "check", "compact", "create-sample", "decrypt", "export", "info",
                                "repair", "tables"]),
        (["ordovane-cli", "repair", "--o"], ["--output", "--output-dir"]),
        (["ordovane-cli", "com"], ["compact"]),
        (["ordovane-cli", "compact", "--j"], ["--jobs", "--json"]),
        (["ordovane-cli", "info", "--"], ["--ask-password", "--help", "--json", "--password-file", "--quiet"]),
        (["ordovane-cli", "check", ""], ["a.mdb", "b.ACCDB", "sub"]),
        (["ordovane-cli", "compact", "-d", ""], ["sub"]),
        (["ordovane-cli", "compact", "--password-file", ""], ["a.mdb", "b.ACCDB", "notes.txt", "sub"]),
        (["ordovane-cli", "create-sample", "--format", ""], ["ace12", "jet4"]),
    ]
    for words, want in cases:
        got = completions(script, words, work)
        if got != want:
            problems.append(f"completing {words}: {got}, expected {want}")

    shutil.rmtree(root)
    for problem in problems:
        print(f"FAIL {problem}")
    if not problems:
        print(f"ok   {len(expected)} files, {len(samples)} samples, icons {sizes}, validators, manual pages, "
              f"--version, {len(cases)} completions")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
