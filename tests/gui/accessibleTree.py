#!/usr/bin/python3
"""Walks the accessible tree (AT-SPI) of one window of a running program and
prints it, one control a line: role, name, description. Exits with 1 when a
control a user can reach has no name, a name with a line break or a word
broken by a hyphen, a caption that says nothing ("..", "Exit"), when a row
without text is offered, or when the window is not announced as a window.

usage: accessibleTree.py PID WINDOW-NAME"""
import re
import sys
import time

import pyatspi

CRYPTIC = {"..", "Exit"}
BROKEN = re.compile(r"[a-zäöüß]- [a-zäöüß]")


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def window(pid, name):
    deadline = time.time() + 20
    while time.time() < deadline:
        app = application(pid)
        if app is not None:
            for w in app:
                if w is not None and w.name == name:
                    return w
        time.sleep(0.2)
    return None


def walk(node, depth, problems):
    states = node.getState()
    role = node.getRoleName()
    name = node.name or ""
    showing = states.contains(pyatspi.STATE_SHOWING)
    reachable = showing and states.contains(pyatspi.STATE_FOCUSABLE) and states.contains(pyatspi.STATE_SENSITIVE)
    print("%s%s | %s | %s%s" % ("  " * depth, role, name.replace("\n", "\\n").replace("\r", "\\r"),
                                 node.description or "", "" if showing else " (verborgen)"))
    if reachable:
        if not name.strip():
            problems.append("%s ohne Namen" % role)
        elif "\n" in name or "\r" in name:
            problems.append("%s „%s“ mit Zeilenumbruch" % (role, name))
        elif BROKEN.search(name):
            problems.append("%s „%s“ mit Trennstrich" % (role, name))
        elif name in CRYPTIC:
            problems.append("%s „%s“ sagt nicht, was er tut" % (role, name))
    if role == "table cell" and showing and not name.strip() and states.contains(pyatspi.STATE_SELECTABLE):
        problems.append("leere Zeile wird angeboten")
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, problems)


def main():
    pid, name = int(sys.argv[1]), sys.argv[2]
    top = window(pid, name)
    if top is None:
        print("Fenster „%s“ nicht gefunden" % name)
        return 1
    problems = []
    if top.getRole() not in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG, pyatspi.ROLE_WINDOW):
        problems.append("Fenster als %s angekündigt" % top.getRoleName())
    walk(top, 0, problems)
    for p in problems:
        print("FEHLER: " + p)
    return 1 if problems else 0


sys.exit(main())
