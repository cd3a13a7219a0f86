#!/usr/bin/env python3
"""`ordovane-cli decrypt` over every Office-encrypted corpus file.

For each file: a wrong, an empty and a missing password fail with exit code 3 and leave no output behind; the
right one writes a plain copy, readable by its owner only, while the source stays byte-for-byte the same. The
copy is unencrypted (`info`), and its tables and rows are the source's as the engine reads it with the password,
and as mdbtools and mdb-reader read the copy; where mdb-reader can decrypt the source itself (MANIFEST.tsv),
its reading of the source agrees too. The file compacted with its password and then decrypted reads the same in
all three. Values are compared with the normalisation of compare_readers.py.

A Jet-encoded file needs no password to decode, but a copy of one that also carries a database password (made
here from the corpus's encoded Jet4 file) is only written for that password, and keeps it.

Usage: crypto_decrypt_corpus.py CLI CORPUS_DIR READERS_DIR
"""

import hashlib
import json
import os
import stat
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_readers as cr  # noqa: E402


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def write_password(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text + "\n")
    return path


def reader_table(node_script, path, table, pw_file, env):
    rc, out, err = cr.run(["node", node_script, path, table, *([pw_file] if pw_file else [])], env)
    if rc != 0:
        return None, err.strip()[:300]
    doc = json.loads(out)
    kinds = {c["name"]: cr.KIND.get(c["type"], "text") for c in doc["columns"]}
    return (kinds, ([c["name"] for c in doc["columns"]], doc["rows"])), ""


def compare_plain(node_script, path, table, ours, where, fails, expected_used, env):
    """Compares our export of a plain file's table with mdb-reader's and mdb-export's. Returns the column kinds,
    or None when a reader could not read the table."""
    got, why = reader_table(node_script, path, table, None, env)
    if got is None:
        fails.add(where, f"mdb-reader cannot read {os.path.basename(path)}: {why}")
        return None
    kinds, reader = got
    cr.compare_table(fails, where, kinds, ours, "mdb-reader", reader, expected_used)
    rc, out, err = cr.run(["mdb-export", "-b", "hex", "-D", "%Y-%m-%dT%H:%M:%S", "-T", "%Y-%m-%dT%H:%M:%S",
                           path, table])
    if rc != 0 or "brute force" in err:
        fails.add(where, f"mdb-export of {os.path.basename(path)}: {rc} {err.strip()[:300]}")
        return None
    cr.compare_table(fails, where, kinds, ours, "mdb-export", cr.parse_csv(out), expected_used)
    return kinds


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 255
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for b in data:
        i = (i + 1) & 255
        j = (j + s[i]) & 255
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) & 255])
    return bytes(out)


def with_jet4_password(source, target, password):
    """Copies a Jet4 file, giving it a database password: UTF-16 at 0x42 under the creation-date mask, inside
    the area the fixed header keystream masks."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    start, size = 0x18, 128
    mask_stream = rc4(bytes([0xC7, 0xDA, 0x39, 0x6B]), bytes(size))
    header = bytearray(a ^ b for a, b in zip(data[start:start + size], mask_stream))
    date = struct.unpack_from("<d", header, 0x72 - start)[0]
    mask = struct.pack("<i", int(date))
    field = password.encode("utf-16-le").ljust(40, b"\0")
    for i in range(40):
        header[0x42 - start + i] = field[i] ^ mask[i % 4]
    data[start:start + size] = bytes(a ^ b for a, b in zip(header, mask_stream))
    with open(target, "wb") as f:
        f.write(data)


def check_jet_password(cli, corpus, tmp, fails):
    name = "jackcess-encrypt/db-enc.mdb (with a database password)"
    source = os.path.join(tmp, "jet-password.mdb")
    with_jet4_password(os.path.join(corpus, "jackcess-encrypt", "db-enc.mdb"), source, "Jet-Secret")
    rc, out, err = cr.run([cli, "info", "--json", source])
    info = json.loads(out) if rc == 0 else {}
    if info.get("encryption") != "jet-rc4" or info.get("password_protected") is not True:
        fails.add(name, f"the crafted file is not what it should be: {rc} {out!r} {err.strip()}")
        return
    output = os.path.join(tmp, "jet-plain.mdb")
    for label, args in {"missing": [], "wrong": ["--password-file", write_password(tmp, "jw", "jet-secret")]}.items():
        rc, out, err = cr.run([cli, "decrypt", *args, "--output", output, source])
        if rc != 3 or os.path.exists(output):
            fails.add(name, f"{label} password: exit {rc} ({err.strip()})")
    rc, out, err = cr.run([cli, "decrypt", "--password-file", write_password(tmp, "jr", "Jet-Secret"),
                           "--output", output, source])
    rc2, out2, err2 = cr.run([cli, "info", "--json", output])
    info = json.loads(out2) if rc == 0 and rc2 == 0 else {}
    if info.get("encryption") != "none" or info.get("password_protected") is not True:
        fails.add(name, f"decrypt: exit {rc} ({err.strip()}), copy {out2!r}")


def check_file(cli, node_script, entry, corpus, tmp, fails, expected_used, env):
    name = entry["file"]
    source = os.path.join(corpus, name)
    before = sha256(source)
    out_dir = os.path.join(tmp, "out")
    os.makedirs(out_dir, exist_ok=True)
    output = os.path.join(out_dir, os.path.basename(name))
    right = write_password(tmp, "right", entry["password"])

    rc, out, err = cr.run([cli, "info", "--json", "--password-file", right, source])
    if rc != 0 or not json.loads(out)["encryption"].startswith("office"):
        fails.add(name, f"info does not show Office encryption: {rc} {out!r} {err.strip()}")

    refusals = {
        "wrong": ["--password-file", write_password(tmp, "wrong", entry["password"] + "x")],
        "empty": ["--password-file", write_password(tmp, "empty", "")],
        "missing": [],
    }
    for label, args in refusals.items():
        rc, out, err = cr.run([cli, "decrypt", *args, "--output", output, source])
        if rc != 3 or os.listdir(out_dir):
            fails.add(name, f"{label} password: exit {rc}, left {os.listdir(out_dir)} ({err.strip()})")
        if label == "wrong" and entry["password"] + "x" in err:
            fails.add(name, "the message shows the password given")

    rc, out, err = cr.run([cli, "decrypt", "--password-file", right, "--output", output, source])
    if rc != 0 or not os.path.isfile(output):
        fails.add(name, f"decrypt failed: {rc} {err.strip()}")
        return 0
    if os.listdir(out_dir) != [os.path.basename(output)]:
        fails.add(name, f"decrypt left other files: {os.listdir(out_dir)}")
    mode = stat.S_IMODE(os.stat(output).st_mode)
    if mode & 0o077:
        fails.add(name, f"the plain copy is readable by others (mode {mode:o})")
    if sha256(source) != before:
        fails.add(name, "the source changed")

    rc, out, err = cr.run([cli, "info", "--json", output])
    info = json.loads(out) if rc == 0 else {}
    if info.get("encryption") != "none" or info.get("password_protected") is not False:
        fails.add(name, f"the copy is not plain: {rc} {out!r} {err.strip()}")

    rc, out, err = cr.run([cli, "tables", "--password-file", right, source])
    source_tables = out.decode("utf-8").splitlines() if rc == 0 else None
    rc, out, err = cr.run([cli, "tables", output])
    copy_tables = out.decode("utf-8").splitlines() if rc == 0 else None
    rc, out, _ = cr.run(["mdb-tables", "-1", output])
    mdb_tables = out.decode("utf-8").splitlines() if rc == 0 else None
    rc, out, _ = cr.run(["node", node_script, "--tables", output], env)
    reader_tables = json.loads(out) if rc == 0 else None
    if not source_tables or any(sorted(t or []) != sorted(source_tables)
                                for t in (copy_tables, mdb_tables, reader_tables)):
        fails.add(name, f"tables: source {source_tables}, copy {copy_tables}, mdb-tables {mdb_tables}, "
                        f"mdb-reader {reader_tables}")
        return 0

    compared = 0
    for table in source_tables:
        where = f"{name} [{table}]"
        rc, source_csv, err = cr.run([cli, "export", "--password-file", right, source, table])
        rc2, copy_csv, err2 = cr.run([cli, "export", output, table])
        if rc != 0 or rc2 != 0 or source_csv != copy_csv:
            fails.add(where, f"export of source and copy differ ({rc}/{rc2}) {err.strip()} {err2.strip()}")
            continue
        kinds = compare_plain(node_script, output, table, cr.parse_csv(copy_csv), where, fails, expected_used, env)
        if kinds is None:
            continue
        if entry.get("mdbreader_reads") == "yes":
            got, why = reader_table(node_script, source, table, right, env)
            if got is None:
                fails.add(where, f"mdb-reader cannot read the source with its password: {why}")
                continue
            cr.compare_table(fails, where, kinds, cr.parse_csv(source_csv), "mdb-reader", got[1], expected_used)
        compared += 1
    check_compacted(cli, node_script, name, source, right, output, source_tables, tmp, fails, expected_used, env)
    os.remove(output)
    return compared


def check_compacted(cli, node_script, name, source, right, plain_source, tables, tmp, fails, expected_used, env):
    """The compacted file, decrypted, holds what the decrypted source holds, as all three readers see it."""
    base = os.path.basename(name)
    compacted = os.path.join(tmp, "compacted-" + base)
    plain = os.path.join(tmp, "plain-compacted-" + base)
    rc, _, err = cr.run([cli, "compact", "--password-file", right, "--output", compacted, source])
    if rc != 0:
        fails.add(name, f"compaction failed: {rc} {err.strip()}")
        return
    rc, _, err = cr.run([cli, "decrypt", "--password-file", right, "--output", plain, compacted])
    if rc != 0:
        fails.add(name, f"decrypt of the compacted file failed: {rc} {err.strip()}")
        os.remove(compacted)
        return
    for table in tables:
        where = f"{name} [{table}], compacted"
        rc, before, _ = cr.run([cli, "export", plain_source, table])
        rc2, after, err = cr.run([cli, "export", plain, table])
        if rc != 0 or rc2 != 0 or before != after:
            fails.add(where, f"export differs from the decrypted source ({rc}/{rc2}) {err.strip()}")
            continue
        compare_plain(node_script, plain, table, cr.parse_csv(after), where, fails, expected_used, env)
    os.remove(plain)
    os.remove(compacted)


def main():
    cli, corpus, readers = sys.argv[1:4]
    node_script = os.path.join(readers, "export-json.mjs")
    if not os.path.isdir(os.path.join(readers, "node_modules", "mdb-reader")):
        print("mdb-reader is not installed (run scripts/deps)", file=sys.stderr)
        return 1
    env = dict(os.environ, TZ="UTC")
    fails = cr.Failures()
    expected_used = set()
    compared = files = 0
    seen = set()
    with tempfile.TemporaryDirectory() as tmp:
        for entry in cr.read_manifest(corpus):
            if not entry["encryption"].startswith("office") or entry["file"] in seen:
                continue
            seen.add(entry["file"])
            files += 1
            compared += check_file(cli, node_script, entry, corpus, tmp, fails, expected_used, env)
        check_jet_password(cli, corpus, tmp, fails)
    for reader, kind, reason in sorted(expected_used):
        print(f"expected difference: {reader}, {kind} columns: {reason}")
    print(f"{files} encrypted files, {compared} tables compared")
    for f in fails.items:
        print("FAIL", f)
    if files == 0 or compared == 0:
        print("FAIL nothing was compared")
        return 1
    return 1 if fails.items else 0


if __name__ == "__main__":
    sys.exit(main())
