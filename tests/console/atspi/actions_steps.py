#!/usr/bin/python3
# One step of the device page's actions on the running console, driven
# through the accessibility bus; the test runs one step a call and checks
# the recorders, files and the screen between them.
#
#   login USER PASSWORD HOST        connect; waits for the main window's page
#   title SERIAL                    the block title's place: "x:", "y:"
#   gone SERIAL                     waits until the block's title is gone
#   set SERIAL NAME=VALUE...        fills the block's (or open panel's) edits
#   read SERIAL NAME...             prints "NAME: text" for each edit or
#                                   selector
#   choose SERIAL NAME ITEM         picks ITEM in the block's selector NAME
#   press SERIAL CAPTION            presses a button of the block and waits
#                                   until the page takes input again
#   panel SERIAL                    opens the recorder's parameter panel
#   show SERIAL [CAPTION]           scrolls the page so the control (the
#                                   title when none) is on the screen
#   answer BUTTON[|BUTTON]          waits for a question box, prints its
#                                   "text:" and "caption:", presses the
#                                   button with one of those captions
#   message                         waits for a message box, prints "text:"
#                                   and closes it
#   menu CAPTION                    presses an entry of the main window's menu
#   window TITLE                    waits for a window, prints "shown: yes"
#   hidden TITLE                    waits until no window has TITLE
#   pick PATH                       in an open file dialog, takes PATH
#   expect SERIAL NAME VALUE        waits until the edit NAME holds VALUE
#   expect-state SERIAL STATE       waits for the block's state label STATE
#   click SERIAL CAPTION            clicks a button with the mouse (one
#                                   whose press opens a modal dialog)
#   dump                            prints the console's accessible tree
#
# A block is found by its title label ("СЕР. НОМЕР  <serial>"); its controls
# are those placed in the block's rectangle under it, because captions repeat
# from block to block. A parameter panel is the frame under its block's title.
import sys
import time

import pyatspi

from qvatspi import (BLOCK_TITLE, click, console, dump_tree, enabled, extents, fail, find, find_all, key, named,
                     page_find, press, scroll_into_view, set_text, showing, text_of, wait)

# The title stands 13 px below the block's top (4 px for a Z1W); the panel
# frame of a ZM4, ZKX stands 79 px below the top (19 px for a Z1W).
TITLE_DROP = 13
PANEL_DROP = 79


def block_height(serial):
    kind = serial[:3]
    if kind.startswith("ZS"):
        return 600
    if kind == "ZWN":
        return 800
    if kind == "Z1W":
        return 20
    if kind.startswith("ZK"):
        return 160
    return 80  # ZM, ZM4


def title_of(serial, timeout=90):
    return wait(f"title of {serial}",
                lambda: page_find(lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name == BLOCK_TITLE + serial), timeout)


def open_panel(serial, title=None):
    """The recorder's shown parameter panel (the frame under its block's
    title), or None."""
    x, y, _, _ = extents(title or title_of(serial))
    panel_top = y - TITLE_DROP + PANEL_DROP

    def is_panel(n):
        if n.getRole() != pyatspi.ROLE_FRAME or n.childCount == 0 or not showing(n):
            return False
        nx, ny, nw, nh = extents(n)
        return abs(ny - panel_top) <= 2 and abs(nx - x) <= 30 and nh > 300

    return page_find(is_panel)


def in_block(serial, predicate):
    """The first control of the block (or of its open panel) that `predicate` takes."""
    title = title_of(serial)
    x, y, _, _ = extents(title)
    top = y - TITLE_DROP
    panel = open_panel(serial, title)
    if panel is not None:
        found = page_find(predicate, within=panel)
        if found is not None:
            return found
    left, right, bottom = x - 16, x + 250, top + block_height(serial)

    def placed(n):
        if not predicate(n):
            return False
        nx, ny, _, _ = extents(n)
        return left <= nx < right and top <= ny < bottom

    return page_find(placed)


def names_of(node):
    """A control's accessible name and the captions that label it (a
    selector's name is its current item, its caption only labels it)."""
    names = {node.name}
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                names.add(relation.getTarget(i).name)
    return names


def control(serial, roles, name):
    return wait(f"{name} of {serial}",
                lambda: in_block(serial, lambda n: n.getRole() in roles and name in names_of(n)))


EDIT_ROLES = (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT)
BUTTON_ROLES = (pyatspi.ROLE_PUSH_BUTTON,)


def page_idle():
    """The device page takes input again: the page's area is enabled."""
    table = page_find(lambda n: n.getRole() == pyatspi.ROLE_TABLE)
    return table is not None and enabled(table)


def dialog(predicate):
    for app in [console()]:
        if app is None:
            return None
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if w is not None and w.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT, pyatspi.ROLE_FRAME,
                                                  pyatspi.ROLE_WINDOW) and predicate(w):
                return w
    return None


def box_text(box):
    labels = find_all(lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name, within=box)
    return max((l.name for l in labels), key=len, default="")


def step_login(user, password, host):
    from qvatspi import log_in
    log_in(user, password, host)
    wait("line table", lambda: page_find(lambda n: n.getRole() == pyatspi.ROLE_TABLE), 120)
    print("logged in: yes", flush=True)


def step_title(serial):
    x, y, w, h = extents(title_of(serial))
    print(f"x: {x}\ny: {y}", flush=True)


def step_gone(serial):
    wait(f"{serial} gone",
         lambda: page_find(lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name == BLOCK_TITLE + serial) is None, 60)
    print("gone: yes", flush=True)


def step_set(serial, *pairs):
    for pair in pairs:
        name, value = pair.split("=", 1)
        edit = control(serial, EDIT_ROLES, name)
        wait(f"{name} enabled", lambda: enabled(edit), 60)
        set_text(edit, value)
        wait(f"{name} holding {value!r}", lambda: text_of(edit) == value, 10)
        print(f"{name}: {text_of(edit)}", flush=True)


def value_of(node):
    """An edit's text, a selector's current item."""
    if node.getRole() == pyatspi.ROLE_COMBO_BOX:
        return node.name
    return text_of(node)


def step_read(serial, *names):
    for name in names:
        print(f"{name}: {value_of(control(serial, EDIT_ROLES + (pyatspi.ROLE_COMBO_BOX,), name))}", flush=True)


def step_expect(serial, name, value):
    edit = control(serial, EDIT_ROLES, name)
    wait(f"{name} holding {value!r} (holds {text_of(edit)!r})", lambda: text_of(edit) == value, 60)
    print(f"{name}: {value}", flush=True)


def step_expect_state(serial, state):
    control(serial, (pyatspi.ROLE_LABEL,), state)
    print(f"state: {state}", flush=True)


def step_choose(serial, name, item):
    """Picks ITEM as the keyboard does: the selector focused, Home takes the
    first item, each Down the next."""
    box = control(serial, (pyatspi.ROLE_COMBO_BOX,), name)
    items = [n.name for n in find_all(lambda n: n.getRole() == pyatspi.ROLE_LIST_ITEM, within=box, only_showing=False)]
    if item not in items:
        fail(f"{item} in {name} ({items})")
    if box.name != item:
        wait(f"{name} enabled", lambda: enabled(box), 60)
        box.queryComponent().grabFocus()
        wait(f"{name} focused", lambda: box.getState().contains(pyatspi.STATE_FOCUSED), 10)
        key(0xFF50)  # Home
        for _ in range(items.index(item)):
            key(0xFF54)  # Down
        wait(f"{name} showing {item}", lambda: box.name == item, 10)
    print(f"{name}: {box.name}", flush=True)


def step_press(serial, caption):
    button = control(serial, BUTTON_ROLES, caption)
    wait(f"{caption} enabled", lambda: enabled(button), 90)
    press(button)
    # The page is disabled while the request runs; a question or message
    # box the press opens is left to the next step.
    time.sleep(0.3)
    wait("page idle", lambda: page_idle() or dialog(lambda w: w.name != "QVConsole" and box_text(w)), 90)
    print("pressed: yes", flush=True)


def step_panel(serial):
    if open_panel(serial) is None:
        toggle = wait(f"toggle of {serial}",
                      lambda: page_find(lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name.lower() ==
                                   ("параметры " + serial).lower()))
        press(toggle)
    wait(f"panel of {serial}", lambda: open_panel(serial), 20)
    print("panel: open", flush=True)


def step_show(serial, caption=None):
    target = title_of(serial) if caption is None else control(
        serial, EDIT_ROLES + BUTTON_ROLES + (pyatspi.ROLE_LABEL, pyatspi.ROLE_COMBO_BOX), caption)
    print(f"scrolled: {scroll_into_view(target)}", flush=True)


def step_click(serial, caption):
    """Clicks a button with the mouse, for a button whose press opens a
    modal dialog (an accessible press would wait for the dialog to end)."""
    button = control(serial, BUTTON_ROLES, caption)
    wait(f"{caption} enabled", lambda: enabled(button), 90)
    scroll_into_view(button)
    time.sleep(0.3)
    click(button)
    print("clicked: yes", flush=True)


def step_answer(buttons):
    """BUTTONS: the button's captions, "|" between them (Qt's own buttons
    read in the console's language: "Да|Yes")."""
    names = buttons.split("|")

    def button_of(w):
        return find(lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name in names, within=w)

    box = wait("question box", lambda: dialog(button_of), 60)
    print(f"text: {box_text(box)}", flush=True)
    print(f"caption: {box.name}", flush=True)
    press(button_of(box))
    print("answered: yes", flush=True)


def step_message():
    box = wait("message box", lambda: dialog(
        lambda w: find(lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "OK", within=w)), 60)
    print(f"text: {box_text(box)}", flush=True)
    press(find(lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "OK", within=box))


def step_menu(caption):
    press(wait(caption, lambda: page_find(named(pyatspi.ROLE_PUSH_BUTTON, caption))))
    print("pressed: yes", flush=True)


def step_window(title):
    wait(f"window {title}", lambda: dialog(lambda w: w.name == title and w.getState().contains(pyatspi.STATE_SHOWING)),
         30)
    print("shown: yes", flush=True)


def step_hidden(title):
    wait(f"window {title} hidden",
         lambda: not dialog(lambda w: w.name == title and w.getState().contains(pyatspi.STATE_SHOWING)), 60)
    print("hidden: yes", flush=True)


def step_pick(path):
    """Types PATH into an open file dialog's name edit and takes it; prints
    the dialog's selectors ("types:", its file type among them)."""
    def file_dialog():
        return dialog(lambda w: w.getRole() == pyatspi.ROLE_DIALOG and showing(w) and
                      find(lambda n: n.getRole() in EDIT_ROLES, within=w))

    box = wait("file dialog", file_dialog, 60)
    combos = find_all(lambda n: n.getRole() == pyatspi.ROLE_COMBO_BOX, within=box)
    print(f"types: {' | '.join(c.name for c in combos)}", flush=True)
    edit = wait("file name edit", lambda: find(lambda n: n.getRole() in EDIT_ROLES and enabled(n) and
                                               any(name.startswith(("File name", "Имя файла")) for name in names_of(n)),
                                               within=box)
                or find(lambda n: n.getRole() in EDIT_ROLES and enabled(n), within=box))
    set_text(edit, path)
    time.sleep(0.3)
    take = find(lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name in ("Open", "Открыть") and enabled(n),
                within=box)
    if take is not None:
        press(take)
    else:
        key(0xFF0D)  # Return: the dialog's default button takes the file
    wait("file dialog closed", lambda: file_dialog() is None, 30)
    print(f"picked: {path}", flush=True)


def step_dump():
    dump_tree()


STEPS = {name[5:].replace("_", "-"): f for name, f in globals().items() if name.startswith("step_")}

if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in STEPS:
        fail(f"step: one of {', '.join(sorted(STEPS))}")
    STEPS[sys.argv[1]](*sys.argv[2:])
