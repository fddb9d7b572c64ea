#!/usr/bin/python3
# Drives the running console through the accessibility bus: logs in, reads
# the first recorder block's title and connection state, renames a line of
# the line table.
#
# Arguments: user, password, server host, the row (from 1) and its new name.
# Prints what it read, one "key: value" a line; exits 1 when a step fails.
import sys

import pyatspi

from qvatspi import cell, find, label_starting, line_table, log_in, rename_line, wait

USER, PASSWORD, HOST, ROW, NEW_NAME = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]

log_in(USER, PASSWORD, HOST)

title = wait("block title", lambda: find(label_starting("СЕР. НОМЕР")))
print(f"title: {title.name}", flush=True)
state = wait("connection state",
             lambda: find(lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name in ("ПОДКЛЮЧЕНО", "ОТКЛЮЧЕНО")))
print(f"state: {state.name}", flush=True)

table = line_table()
print(f"old name: {wait('name cell', lambda: cell(table, ROW - 1, 1)).name}", flush=True)
rename_line(table, ROW - 1, NEW_NAME)
print(f"new name: {NEW_NAME}", flush=True)
