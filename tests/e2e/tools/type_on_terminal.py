#!/usr/bin/env python3
# Runs a program on a pseudo-terminal of its own and types answers as its
# prompts appear, as a person at a terminal would: each PROMPT=ANSWER pair
# waits (up to 30 s) for PROMPT after the previous one, then types ANSWER and
# Enter. Prints what the terminal showed and exits with the program's status.
#
#   type_on_terminal.py PROMPT=ANSWER... -- PROGRAM ARG...
import os
import pty
import select
import sys
import time

split = sys.argv.index("--")
pairs = [a.split("=", 1) for a in sys.argv[1:split]]
program = sys.argv[split + 1:]

pid, fd = pty.fork()
if pid == 0:
    os.execv(program[0], program)

shown = b""
at = 0


def read_some(timeout):
    global shown
    if select.select([fd], [], [], timeout)[0]:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            return False
        if not chunk:
            return False
        shown += chunk
    return True


for prompt, answer in pairs:
    want = prompt.encode()
    deadline = time.time() + 30
    while shown.find(want, at) < 0:
        if time.time() > deadline or not read_some(0.2):
            sys.stdout.write(shown.decode(errors="replace"))
            sys.stdout.write("\n[no prompt %r]\n" % prompt)
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            sys.exit(125)
    at = shown.find(want, at) + len(want)
    os.write(fd, answer.encode() + b"\n")

while read_some(30):
    pass
_, status = os.waitpid(pid, 0)
sys.stdout.write(shown.decode(errors="replace"))
sys.exit(os.waitstatus_to_exitcode(status))
