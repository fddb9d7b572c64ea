#!/usr/bin/python3
# One step of an operator's work on the device page of the running console,
# through the accessibility bus. The test calls it once a step, with the
# step's name and arguments, and checks what it prints between the steps:
#
#   login USER PASSWORD HOST      fills the connect dialog, waits for the line table
#   block SERIAL STATE SYNC QUALITY
#                                 waits until the block of the recorder with that
#                                 serial shows that state, synchronisation and data
#                                 quality; prints title, state, sync, quality
#   block-state SERIAL STATE      waits for the block's connection state alone
#   rows COUNT FIRST N            waits for COUNT rows; prints rows and the line
#                                 numbers of rows FIRST .. FIRST+N-1 (from 0)
#   rename ROW NAME               types NAME into the name cell of ROW (from 0)
#   cell ROW COLUMN               prints the cell's text and its screen extents
#   listen ROW EXPECTED           makes column 0 of ROW current by keyboard and
#                                 presses Return; waits for the cell to show EXPECTED
#   scroll-to ROW                 scrolls the page until ROW stands near the top of
#                                 the view; prints the view's top and bottom
#   dump                          prints every node of the console
#
# Prints "key: value" lines; on a failure "failed: <what>" and exit code 1.
import sys
import time

import pyatspi

from qvatspi import (BLOCK_TITLE, cell, click, dump_tree, extents, fail, key, line_table, log_in, page_nodes,
                     page_scroll_bar, rename_line, scroll_into_view, wait)

KEY_LEFT, KEY_RETURN = 0xFF51, 0xFF0D
BLOCK_HEIGHT = 600  # a ZS or ZSX block: 30 lines of 20 pixels


def out(name, value):
    print(f"{name}: {value}", flush=True)


def read_block(serial):
    """Title, state, sync and quality of the block whose title names `serial`
    (the DeviceId's last 8 characters); None while it has no block."""
    nodes = [n for n in page_nodes()
             if n.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_PROGRESS_BAR)]
    title = BLOCK_TITLE + serial
    heads = [n for n in nodes if n.getRole() == pyatspi.ROLE_LABEL and n.name == title]
    if not heads:
        return None
    _, title_y, _, _ = extents(heads[0])
    top = title_y - 13  # the title stands 13 pixels below the block's top

    def inside(n, below):
        _, y, _, _ = extents(n)
        return top <= y < top + below

    state = [n.name for n in nodes if n.getRole() == pyatspi.ROLE_LABEL and n.name in ("ПОДКЛЮЧЕНО", "ОТКЛЮЧЕНО")
             and inside(n, 40)]
    sync = [n.name for n in nodes if n.getRole() == pyatspi.ROLE_LABEL and n.name in ("Да", "Нет") and inside(n, 60)]
    bars = [n for n in nodes if n.getRole() == pyatspi.ROLE_PROGRESS_BAR and inside(n, BLOCK_HEIGHT)]
    quality = int(bars[0].queryValue().currentValue) if bars else None
    return {"title": title, "state": state[0] if state else None, "sync": sync[0] if sync else None,
            "quality": quality}


def wait_block(serial, wanted, timeout=120):
    last = {}

    def probe():
        nonlocal last
        shown = read_block(serial)
        if shown is None:
            return False
        last = shown
        return all(str(shown[k]) == v for k, v in wanted.items())

    end = time.time() + timeout
    while time.time() < end:
        try:
            if probe():
                break
        except Exception:
            pass
        time.sleep(0.5)
    for k in ("title", "state", "sync", "quality"):
        if k in last:
            out(k, last[k])
    if not last or not all(str(last[k]) == v for k, v in wanted.items()):
        fail(f"block {serial} showing {wanted}")


def step_rows(count, first, n):
    table = line_table()
    wait(f"{count} rows", lambda: table.queryTable().nRows >= count, 120)
    out("rows", table.queryTable().nRows)
    numbers = [wait("number cell", lambda r=r: cell(table, r, 2)).name for r in range(first, first + n)]
    out("numbers", ",".join(numbers))


def step_cell(row, column):
    table = line_table()
    c = wait("cell", lambda: cell(table, row, column))
    out("text", c.name)
    x, y, w, h = extents(c)
    out("extents", f"{x} {y} {w} {h}")


def step_listen(row, expected):
    table = line_table()
    # The name cell made current by a click (a click on column 0 itself
    # would switch the listening), then Left to the switch, and Return.
    click(wait("name cell", lambda: cell(table, row, 1)))
    time.sleep(0.5)
    key(KEY_LEFT)
    time.sleep(0.5)
    key(KEY_RETURN)
    wait(f"switch showing {expected}", lambda: cell(table, row, 0).name == expected, 30)
    out("listening", cell(table, row, 0).name)


def step_scroll_to(row):
    """Scrolls the page until ROW stands 100 pixels below the top of the view
    (unless it is in the view already); prints the view's top and bottom on
    the screen."""
    table = line_table()
    bar = page_scroll_bar()
    if bar is None:
        fail("page scroll bar")
    _, view_top, _, view_height = extents(bar)
    scroll_into_view(cell(table, row, 1), 100)

    def in_view():
        _, y, _, h = extents(cell(table, row, 1))
        return view_top <= y and y + h <= view_top + view_height

    wait(f"row {row} in the view", in_view, 30)
    out("row top", extents(cell(table, row, 1))[1])
    out("view", f"{view_top} {view_top + view_height}")


def main(argv):
    if not argv:
        fail("no step named")
    step, args = argv[0], argv[1:]
    if step == "login":
        log_in(args[0], args[1], args[2])
        out("rows", line_table().queryTable().nRows)
    elif step == "block":
        wait_block(args[0], {"state": args[1], "sync": args[2], "quality": args[3]})
    elif step == "block-state":
        wait_block(args[0], {"state": args[1]})
    elif step == "rows":
        step_rows(int(args[0]), int(args[1]), int(args[2]))
    elif step == "rename":
        rename_line(line_table(), int(args[0]), args[1])
        out("name", args[1])
    elif step == "cell":
        step_cell(int(args[0]), int(args[1]))
    elif step == "listen":
        step_listen(int(args[0]), args[1])
    elif step == "scroll-to":
        step_scroll_to(int(args[0]))
    elif step == "dump":
        dump_tree()
    else:
        fail(f"unknown step {step}")


main(sys.argv[1:])
