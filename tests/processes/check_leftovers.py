#!/usr/bin/env python3
"""Fails when a process that this build's tests started still runs after every test has ended.

A process is this build's when its program lies in the build folder (also when that file has since been removed), or
when it carries the build's test marker in its environment (VESK_TEST_BIN_DIR=<build>/bin, which CTest gives every
test and which the programs they start inherit: the helper, the cores it starts from copies in temporary folders, the
client, the stand-ins). Processes of other builds on the same machine, whose tests may run at the same time, carry
another folder and are never touched. What is found is listed and ended, and the check fails.

Usage: check_leftovers.py <build folder>
       check_leftovers.py --self-test
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

MARKER = "VESK_TEST_BIN_DIR"


def _read(path):
    try:
        with open(path, "rb") as handle:
            return handle.read()
    except OSError:
        return None


def _exe(pid):
    try:
        target = os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None
    # The kernel marks a program that was removed or replaced since the process started.
    return target[: -len(" (deleted)")] if target.endswith(" (deleted)") else target


def _ancestors():
    """This process and the ones it runs under (CTest, the shell): never counted."""
    pids = set()
    pid = os.getpid()
    while pid > 1 and pid not in pids:
        pids.add(pid)
        status = _read(f"/proc/{pid}/status") or b""
        parent = [line for line in status.split(b"\n") if line.startswith(b"PPid:")]
        pid = int(parent[0].split()[1]) if parent else 0
    return pids


def _folders(build):
    """The build folder as written and as resolved, without a trailing slash."""
    return {os.path.normpath(os.path.abspath(build)), os.path.realpath(build)}


def leftovers(build):
    """(pid, program, command line) of every running process of this build."""
    folders = _folders(build)
    markers = {f"{MARKER}={folder}/bin".encode() for folder in folders}
    skip = _ancestors()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in skip:
            continue
        pid = int(entry)
        exe = _exe(pid)
        if exe is None:
            continue  # gone, a kernel thread, or a zombie: nothing runs
        environment = set((_read(f"/proc/{pid}/environ") or b"").split(b"\0"))
        in_build = any(exe.startswith(folder + "/") for folder in folders)
        if in_build or markers & environment:
            command = (_read(f"/proc/{pid}/cmdline") or b"").replace(b"\0", b" ").decode(errors="replace").strip()
            found.append((pid, exe, command))
    return found


def end(pids):
    """SIGKILL through a pidfd, so that a number reused meanwhile is never signalled."""
    for pid in pids:
        try:
            fd = os.pidfd_open(pid)
        except OSError:
            continue
        try:
            signal.pidfd_send_signal(fd, signal.SIGKILL)
        except OSError:
            pass
        finally:
            os.close(fd)


def check(build):
    found = leftovers(build)
    if not found:
        print(f"no process of {build} is left running")
        return 0
    print(f"{len(found)} process(es) of {build} still running after the tests ended (now ended):")
    for pid, exe, command in found:
        print(f"  pid {pid}: {exe}: {command}")
    end([pid for pid, _, _ in found])
    return 1


def self_test():
    failures = []
    with tempfile.TemporaryDirectory() as ours, tempfile.TemporaryDirectory() as theirs:
        os.makedirs(os.path.join(ours, "bin"))
        copy = os.path.join(ours, "bin", "sleeper")
        with open("/bin/sleep", "rb") as source, open(copy, "wb") as target:
            target.write(source.read())
        os.chmod(copy, 0o700)
        environment = dict(os.environ)
        environment.pop(MARKER, None)
        started = {
            # Its program lies in this build folder, then is removed.
            "built": subprocess.Popen([copy, "30"], env=environment),
            # Started from elsewhere, but by this build's tests.
            "marked": subprocess.Popen(["sleep", "30"], env={**environment, MARKER: os.path.join(ours, "bin")}),
            # Another build's, running at the same time.
            "other": subprocess.Popen(["sleep", "30"], env={**environment, MARKER: os.path.join(theirs, "bin")}),
            "unmarked": subprocess.Popen(["sleep", "30"], env=environment),
        }
        time.sleep(0.2)
        os.remove(copy)
        found = {pid for pid, _, _ in leftovers(ours)}
        expected = {started["built"].pid, started["marked"].pid}
        if found != expected:
            failures.append(f"found {sorted(found)}, expected {sorted(expected)}")
        if check(ours) != 1:
            failures.append("a build with processes left passed")
        for name in ("built", "marked"):
            try:
                # A killed process is gone at once on a quiet machine; a busy one may take its time to reap it.
                started[name].wait(timeout=90)
            except subprocess.TimeoutExpired:
                failures.append(f"the {name} process was not ended")
        for name in ("other", "unmarked"):
            if started[name].poll() is not None:
                failures.append(f"the {name} process, not this build's, was ended")
            started[name].kill()
            started[name].wait()
        if check(ours) != 0:
            failures.append("a build with nothing left failed")
    for failure in failures:
        print("self-test: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(check(sys.argv[1]))
