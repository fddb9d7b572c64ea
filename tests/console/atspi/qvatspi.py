# The running console seen through the accessibility bus, as a screen reader
# or a test robot sees it: find a control by its role and accessible name,
# read it, press it, type into it. Every lookup waits, because the tree
# changes under a script while the console works.
#
# A script fails with "failed: <what>" on stdout and exit code 1.
import sys
import time

import pyatspi


def fail(what):
    print(f"failed: {what}", flush=True)
    sys.exit(1)


def wait(what, probe, timeout=90):
    """Returns probe()'s first true value; fails after `timeout` seconds."""
    end = time.time() + timeout
    while time.time() < end:
        try:
            found = probe()
            if found:
                return found
        except Exception:  # a node went away while it was read: look again
            pass
        time.sleep(0.3)
    fail(what)


def console(name="qvconsole"):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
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


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(predicate, within=None, only_showing=True):
    """The first node under `within` (the console when None) that `predicate` takes."""
    root = within if within is not None else console()
    if root is None:
        return None
    for node in walk(root):
        try:
            if only_showing and not showing(node):
                continue
            if predicate(node):
                return node
        except Exception:
            continue
    return None


def find_all(predicate, within=None, only_showing=True):
    root = within if within is not None else console()
    if root is None:
        return []
    found = []
    for node in walk(root):
        try:
            if (not only_showing or showing(node)) and predicate(node):
                found.append(node)
        except Exception:
            continue
    return found


def page_nodes(within=None):
    """The nodes under `within` (the console when None) without the line
    table's cells (hundreds of them, none a block's, slow to read over the
    bus) and without what a hidden node holds."""
    root = within if within is not None else console()
    if root is None:
        return
    stack = [root]
    while stack:
        node = stack.pop()
        try:
            yield node
            if node.getRole() == pyatspi.ROLE_TABLE or not showing(node):
                continue
            stack.extend(node.getChildAtIndex(i) for i in reversed(range(node.childCount)))
        except Exception:  # a node went away while it was read
            continue


def page_find(predicate, within=None):
    for node in page_nodes(within):
        try:
            if node is not None and predicate(node):
                return node
        except Exception:
            continue
    return None


def page_scroll_bar():
    """The device page's vertical scroll bar, or None."""
    for bar in page_nodes():
        try:
            if bar.getRole() != pyatspi.ROLE_SCROLL_BAR or not showing(bar):
                continue
            x, y, w, h = extents(bar)
            if h > w:
                return bar
        except Exception:
            continue
    return None


def scroll_into_view(target, margin=40):
    """Scrolls the page so that `target` stands `margin` pixels below the top
    of the view, unless it is in the view already; returns the bar's value
    (None without a bar)."""
    bar = page_scroll_bar()
    if bar is None:
        return None
    value = bar.queryValue()
    _, view_top, _, view_height = extents(bar)
    _, y, _, h = extents(target)
    if view_top <= y and y + h <= view_top + view_height:
        return value.currentValue
    wanted = value.currentValue + (y - view_top) - margin
    value.currentValue = max(value.minimumValue, min(value.maximumValue, wanted))
    wait("scrolled", lambda: extents(target)[1] != y or value.currentValue == value.minimumValue or
         value.currentValue == value.maximumValue, 10)
    return value.currentValue


def dump_tree():
    """Every node of the console (the line table's cells too): role, name,
    place, whether showing; what a failed step's reader looks at."""
    for node in walk(console()):
        try:
            x, y, w, h = extents(node)
            print(f"{node.getRoleName()} {node.name!r} {x},{y} {w}x{h} showing={showing(node)}")
        except Exception as e:
            print(f"? {e}")


def named(role, name):
    return lambda n: n.getRole() == role and n.name == name


BLOCK_TITLE = "СЕР. НОМЕР  "  # a block's title: this, then the recorder's serial


def label_starting(prefix):
    return lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name.startswith(prefix)


def key(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


def type_text(text):
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)


def extents(node):
    """x, y, width, height on the screen."""
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def click(node, button="b1c"):
    x, y, w, h = extents(node)
    pyatspi.Registry.generateMouseEvent(x + w // 2, y + h // 2, button)


def press(node):
    """The node's first action (a button's press)."""
    node.queryAction().doAction(0)


def set_text(node, text):
    node.queryEditableText().setTextContents(text)


def text_of(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def enabled(node):
    return node.getState().contains(pyatspi.STATE_ENABLED)


def log_in(user, password, host):
    """Fills the connect dialog (its edits are named by their captions) and connects."""
    edit = wait("user edit", lambda: find(named(pyatspi.ROLE_TEXT, "Имя пользователя:")))
    set_text(edit, user)
    edit = wait("password edit", lambda: find(lambda n: n.getRole() == pyatspi.ROLE_PASSWORD_TEXT))
    set_text(edit, password)
    edit = wait("host edit", lambda: find(named(pyatspi.ROLE_TEXT, "Имя или IP адрес сервера:")))
    set_text(edit, host)
    press(wait("connect button", lambda: find(named(pyatspi.ROLE_PUSH_BUTTON, "Подключиться"))))


def line_table():
    return wait("line table", lambda: find(lambda n: n.getRole() == pyatspi.ROLE_TABLE))


def cell(table, row, column):
    """The cell of `row` and `column` (from 0) of a table."""
    return table.queryTable().getAccessibleAt(row, column)


def rename_line(table, row, name):
    """A click makes the name cell of `row` (from 0) current, typing opens its
    editor with the first key, Return commits; waits for the cell to show it."""
    click(wait("name cell", lambda: cell(table, row, 1)))
    time.sleep(1)
    type_text(name)
    time.sleep(1)
    key(0xFF0D)
    wait("renamed cell", lambda: cell(table, row, 1).name == name, 30)
