"""Running ordovane-cli (or any program) under a timeout for the bench scripts, telling crashes and
sanitizer reports from ordinary failures."""

import os
import signal
import subprocess

# Sanitized builds report through these exit codes (set below), so a report is told from an ordinary failure.
ASAN_EXIT, UBSAN_EXIT = 86, 87
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "SUMMARY: UndefinedBehaviorSanitizer",
                   "WARNING: ThreadSanitizer")


class Outcome:
    """One command's end: ok (exit 0), failed (with the first line of its message), crash or hang; with its
    exit code (None for a crash by signal or a hang) and its whole standard output."""

    def __init__(self, state, message="", code=None, out=""):
        self.state, self.message, self.code, self.out = state, message, code, out


def run(cli, args, timeout, stdin=subprocess.DEVNULL):
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", f"exitcode={ASAN_EXIT}:detect_leaks=1")
    env["UBSAN_OPTIONS"] = env.get("UBSAN_OPTIONS", f"halt_on_error=1:print_stacktrace=1:exitcode={UBSAN_EXIT}")
    try:
        p = subprocess.run([cli, *args], capture_output=True, timeout=timeout, env=env, stdin=stdin)
    except subprocess.TimeoutExpired:
        return Outcome("hang", f"no end after {timeout} s")
    out = p.stdout.decode("utf-8", "replace")
    err = p.stderr.decode("utf-8", "replace")
    if p.returncode < 0:
        return Outcome("crash", f"signal {signal.Signals(-p.returncode).name}\n{err[-4000:]}")
    if p.returncode in (ASAN_EXIT, UBSAN_EXIT) or any(m in err for m in SANITIZER_MARKS):
        return Outcome("crash", err[-8000:], p.returncode, out)
    if p.returncode == 0:
        return Outcome("ok", out.splitlines()[0] if out else "", 0, out)
    first = (out.splitlines() or err.splitlines() or [f"exit {p.returncode}"])[0]
    return Outcome("failed", first, p.returncode, out)
