#!/usr/bin/env python3
"""The processes of one test command, and none of anyone else's.

  own_processes.py run -- COMMAND...   runs COMMAND as the root of a test command: every
                                       process it starts, directly or not, is counted as
                                       its own; when COMMAND ends, any of them still
                                       running is named, ended and makes the exit non-zero
  own_processes.py check STAGE         (inside such a command) names, ends and fails on
                                       the processes still running after STAGE

A process is our own when it descends from the root, or carries the root's marker in
its environment. The root is a child subreaper (prctl), so a program that detaches
(pg_ctl's server, a window's updater, tmux's server) stays below it instead of going
to init; the marker finds one that was handed elsewhere. Programs that clear their
environment (env -i, a server rewriting its title over it) are found through the tree.
Processes of other test commands on the machine have another root and another marker.
"""
import ctypes
import os
import pwd
import signal
import sys
import time
import uuid

PR_SET_CHILD_SUBREAPER = 36
MARKER = "BRAXEL_TEST_RUN"
ROOT = "BRAXEL_TEST_ROOT"
# A process on its way out (killed, its parent about to reap it) is given this long.
GRACE_S = 2.0


def stat(pid):
    """(state, ppid), or None when the process is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            s = f.read()
    except OSError:
        return None
    rest = s[s.rfind(b")") + 2:].split()  # the name may hold blanks and brackets
    return rest[0].decode(), int(rest[1])


def environ_has(pid, entry):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return entry in f.read().split(b"\0")
    except OSError:  # another user's, as a user: the tree finds those
        return False


def describe(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            uid = next(int(l.split()[1]) for l in f if l.startswith("Uid:"))
        try:
            user = pwd.getpwuid(uid).pw_name
        except KeyError:  # a user of a namespace that is gone
            user = f"uid {uid} (no such user here)"
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            args = f.read().rstrip(b"\0").replace(b"\0", b" ").decode(errors="replace")
        if not args:
            with open(f"/proc/{pid}/comm") as f:
                args = f"[{f.read().strip()}]"
    except OSError:
        return None
    return f"pid {pid}, user {user}: {args}"


def own(root, marker, exclude):
    """Our processes that still run (zombies are ended), less those in exclude."""
    parent, state = {}, {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            s = stat(int(name))
            if s:
                state[int(name)], parent[int(name)] = s
    children = {}
    for pid, ppid in parent.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = set(), [root]
    while todo:
        for c in children.get(todo.pop(), []):
            if c not in found:
                found.add(c)
                todo.append(c)
    entry = f"{MARKER}={marker}".encode()
    found |= {p for p in state if p not in found and environ_has(p, entry)}
    return sorted(p for p in found - exclude if state.get(p) not in (None, "Z", "X"))


def reap():
    """Collects ended children of ours (the root adopts every orphan below it)."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def settle(find):
    """What find() still lists once the grace has passed."""
    end = time.monotonic() + GRACE_S
    while True:
        reap()
        left = find()
        if not left or time.monotonic() >= end:
            return left
        time.sleep(0.1)


def end_all(pids):
    """Ends each of pids by its id: asked first, then killed, and waited for."""
    for sig, wait_s in ((signal.SIGTERM, 5.0), (signal.SIGKILL, 5.0)):
        for p in pids:
            try:
                os.kill(p, sig)
            except ProcessLookupError:
                pass
        end = time.monotonic() + wait_s
        while time.monotonic() < end:
            reap()
            pids = [p for p in pids if (stat(p) or ("X",))[0] not in ("Z", "X")]
            if not pids:
                return []
            time.sleep(0.05)
    return pids


def report(what, pids):
    lines = [d for d in map(describe, pids) if d]
    if not lines:
        return False
    print(f"leftover processes {what} (ended now):", file=sys.stderr)
    for l in lines:
        print(f"  {l}", file=sys.stderr)
    stubborn = end_all(pids)
    for p in stubborn:
        print(f"  pid {p} could not be ended", file=sys.stderr)
    return True


def ancestors():
    chain, pid = set(), os.getpid()
    while pid > 1 and pid not in chain:
        chain.add(pid)
        s = stat(pid)
        if not s:
            break
        pid = s[1]
    return chain


def check(stage):
    root, marker = os.environ.get(ROOT), os.environ.get(MARKER)
    if not root or not marker:
        print("own_processes.py check: not inside 'own_processes.py run'", file=sys.stderr)
        return 2
    mine = ancestors()  # this check and the command that asked for it
    left = settle(lambda: own(int(root), marker, mine))
    return 1 if report(f"after {stage}", left) else 0


def run(command):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print(f"own_processes.py: no subreaper: {os.strerror(ctypes.get_errno())}", file=sys.stderr)
        return 2
    me = os.getpid()
    marker = f"{me}-{uuid.uuid4().hex}"
    os.environ[MARKER] = marker
    os.environ[ROOT] = str(me)
    # Ctrl-C reaches the command through the terminal; a stop sent to us goes on to it.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    child = os.fork()
    if child == 0:
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        try:
            os.execvp(command[0], command)
        except OSError as e:
            print(f"own_processes.py: {command[0]}: {e.strerror}", file=sys.stderr)
        os._exit(127)
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda s, _f: os.kill(child, s))
    status = None
    while status is None:
        pid, st = os.waitpid(-1, 0)
        if pid == child:
            status = os.waitstatus_to_exitcode(st)
    code = status if status >= 0 else 128 - status
    left = settle(lambda: own(me, marker, {me}))
    if report("after the test command", left) and code == 0:
        code = 1
    return code


def main(argv):
    if len(argv) >= 3 and argv[0] == "run" and argv[1] == "--":
        return run(argv[2:])
    if len(argv) == 2 and argv[0] == "check":
        return check(argv[1])
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
