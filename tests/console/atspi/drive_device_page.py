#!/usr/bin/python3
# Drives the running console through the accessibility bus, as a screen
# reader or a test robot would: logs in, reads the first recorder block's
# title and connection state, renames a line of the line table.
#
# Arguments: user, password, server host, the row (from 1) and its new name.
# Prints what it read, one "key: value" a line; exits 1 when a step fails.
import sys
import time

import pyatspi

USER, PASSWORD, HOST, ROW, NEW_NAME = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]


def wait(what, probe, timeout=90):
    end = time.time() + timeout
    while time.time() < end:
        try:
            found = probe()
            if found:
                return found
        except Exception:  # the tree changes under us: look again
            pass
        time.sleep(0.3)
    print(f"failed: {what}", flush=True)
    sys.exit(1)


def console():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "qvconsole":
            return app
    return None


def walk(node, depth=0):
    yield node
    if depth > 30:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def find(predicate, showing=True):
    app = console()
    if app is None:
        return None
    for node in walk(app):
        try:
            if showing and not node.getState().contains(pyatspi.STATE_SHOWING):
                continue
            if predicate(node):
                return node
        except Exception:
            continue
    return None


def named(role, name):
    return lambda n: n.getRole() == role and n.name == name


def key(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


# The connect dialog: the edits are named by their captions.
user = wait("user edit", lambda: find(named(pyatspi.ROLE_TEXT, "Имя пользователя:")))
user.queryEditableText().setTextContents(USER)
password = wait("password edit", lambda: find(lambda n: n.getRole() == pyatspi.ROLE_PASSWORD_TEXT))
password.queryEditableText().setTextContents(PASSWORD)
host = wait("host edit", lambda: find(named(pyatspi.ROLE_TEXT, "Имя или IP адрес сервера:")))
host.queryEditableText().setTextContents(HOST)
button = wait("connect button", lambda: find(named(pyatspi.ROLE_PUSH_BUTTON, "Подключиться")))
button.queryAction().doAction(0)

# The device page: the block's title and state.
title = wait("block title", lambda: find(lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name.startswith("СЕР. НОМЕР")))
print(f"title: {title.name}", flush=True)
state = wait("connection state",
             lambda: find(lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name in ("ПОДКЛЮЧЕНО", "ОТКЛЮЧЕНО")))
print(f"state: {state.name}", flush=True)

# The line table: a click makes the name cell current, typing opens its
# editor with the first key, Return commits.
table = wait("line table", lambda: find(lambda n: n.getRole() == pyatspi.ROLE_TABLE))
cell = wait("name cell", lambda: table.queryTable().getAccessibleAt(ROW - 1, 1))
print(f"old name: {cell.name}", flush=True)
x, y, w, h = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
print(f"cell at: {x},{y} {w}x{h}", flush=True)
pyatspi.Registry.generateMouseEvent(x + w // 2, y + h // 2, "b1c")
time.sleep(1)
pyatspi.Registry.generateKeyboardEvent(0, NEW_NAME, pyatspi.KEY_STRING)
time.sleep(1)
key(0xFF0D)  # Return commits the name
wait("renamed cell", lambda: table.queryTable().getAccessibleAt(ROW - 1, 1).name == NEW_NAME, 30)
print(f"new name: {NEW_NAME}", flush=True)
