#!/usr/bin/python3
"""A screen reader's side of the launcher's window, through libatspi (pyatspi): what it reads,
what its press does, and what the keyboard does to the focus it is told of. Prints one line per
finding, read by the end-to-end test.

Usage: screen_reader.py BUNDLE_TO_INSTALL WINDOW_ID
"""
import subprocess
import sys
import time

import pyatspi


def application(name, wait=30):
    end = time.time() + wait
    while time.time() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    return None


def walk(node):
    yield node
    for child in node:
        yield from walk(child)


def by_id(app, key):
    for node in walk(app):
        if node.accessibleId == key:
            return node
    return None


def focused(app):
    for node in walk(app):
        if node.getState().contains(pyatspi.STATE_FOCUSED):
            return node.accessibleId
    return None


def panels(app):
    apps = next((n for n in walk(app) if n.accessibleId == "apps"), None)
    if apps is None:
        return []
    return [child for child in apps if child.getRole() == pyatspi.ROLE_PANEL]


def describe(panel):
    parts = []
    for child in panel:
        part = "[%s] %s" % (child.getRoleName(), child.name)
        if child.getRole() == pyatspi.ROLE_PROGRESS_BAR:
            part += " = %.2f" % child.queryValue().currentValue
        if child.getState().contains(pyatspi.STATE_FOCUSED):
            part += " (focus)"
        parts.append(part)
    return "{[%s] %s — %s: %s}" % (panel.getRoleName(), panel.name, panel.description,
                                   ", ".join(parts))


def keys(window, *names):
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)
    for name in names:
        subprocess.run(["xdotool", "key", "--window", window, name], check=False)
        time.sleep(0.3)


def type_text(window, text):
    subprocess.run(["xdotool", "type", "--window", window, "--delay", "80", text], check=False)
    time.sleep(0.5)


def eventually(condition, seconds):
    end = time.time() + seconds
    while time.time() < end:
        found = condition()
        if found:
            return found
        time.sleep(0.05)
    return None


def main():
    bundle, window = sys.argv[1], sys.argv[2]
    app = application("Morvane Launcher")
    if app is None:
        print("application: none")
        return 1
    print("application: " + app.name)
    frame = app[0]
    print("frame: [%s] %s" % (frame.getRoleName(), frame.name))
    eventually(lambda: panels(app), 15)
    for panel in panels(app):
        controls = [child.name for child in panel if child.getRole() == pyatspi.ROLE_PUSH_BUTTON]
        status = [child.name for child in panel if child.getRole() == pyatspi.ROLE_LABEL]
        print("panel: %s | %s | %s | %s" % (panel.name, panel.description, " / ".join(status),
                                            " / ".join(controls)))

    install = by_id(app, "Installer##" + bundle)
    card = by_id(app, "carte##" + bundle)
    inner = install.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    outer = card.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    inside = (outer.x <= inner.x and outer.y <= inner.y and inner.width > 0 and
              inner.x + inner.width <= outer.x + outer.width and
              inner.y + inner.height <= outer.y + outer.height)
    print("extents: button %dx%d at %d,%d, inside its card: %s" % (
        inner.width, inner.height, inner.x, inner.y, inside))
    action = install.queryAction()
    pressed_at = time.time()
    print("press: %s %s" % (action.getName(0), action.doAction(0)))
    bar = eventually(lambda: by_id(app, "progression##" + bundle), 10)
    if bar:
        print("bar after %.1f s: %s = %.2f" % (time.time() - pressed_at, bar.name,
                                              bar.queryValue().currentValue))
    focus = eventually(lambda: focused(app) == "Annuler##" + bundle and focused(app), 10)
    print("focus after %.1f s: %s" % (time.time() - pressed_at, focus))

    keys(window, "ctrl+f")
    type_text(window, "pet")
    shrunk = eventually(lambda: len(panels(app)) == 1 and panels(app), 5)
    print("search: " + " / ".join(p.name for p in (shrunk or panels(app))))
    keys(window, "ctrl+a", "BackSpace")
    eventually(lambda: len(panels(app)) > 1, 5)
    keys(window, "Escape")
    eventually(lambda: focused(app), 3)
    keys(window, "Down")
    first = eventually(lambda: focused(app), 3)
    print("tree: " + " ".join(describe(p) for p in panels(app)))
    keys(window, "Right")
    second = eventually(lambda: focused(app) != first and focused(app), 3)
    print("arrows: %s -> %s" % (first, second))
    return 0


if __name__ == "__main__":
    sys.exit(main())
