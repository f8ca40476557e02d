#!/usr/bin/python3
# The real program as a screen reader meets it over AT-SPI (D-Bus): the
# application's one window is a frame named by its caption, so it is announced
# as the window the user is in, and the controls hang below it.
# Run inside its own D-Bus session and X server:
#   dbus-run-session -- xvfb-run -a atspi_window.py ZEMBROT_EXE
import os
import subprocess
import sys
import time

import pyatspi


def find_application(name, timeout_s):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name and app.childCount > 0:
                return app
        time.sleep(0.2)
    return None


def names_below(accessible):
    names = []
    for child in accessible:
        if child is not None:
            names.append((child.getRoleName(), child.name))
            names.extend(names_below(child))
    return names


def main():
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
               SDL_AUDIODRIVER="dummy", LC_ALL="C.UTF-8")
    program = subprocess.Popen([sys.argv[1]], env=env)
    try:
        app = find_application("Zembrot", 30)
        if app is None:
            print("FAIL: Zembrot never appeared on the accessibility bus")
            return 1
        windows = [(w.getRoleName(), w.name) for w in app]
        print("windows:", windows)
        if windows != [("frame", "Zembrot")]:
            print("FAIL: expected one frame named Zembrot")
            return 1
        below = names_below(app[0])
        for control in [("push button", "选择歌曲"), ("text", "歌曲路径"), ("link", "官方网站")]:
            if control not in below:
                print("FAIL: not below the frame:", control, below)
                return 1
        return 0
    finally:
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
            print("FAIL: the program did not end within 10 s of SIGTERM")
            return 1


if __name__ == "__main__":
    sys.exit(main())
