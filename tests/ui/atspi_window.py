#!/usr/bin/python3
# The real program as a screen reader meets it over AT-SPI (D-Bus): the
# application's one window is a frame named by its caption, so it is announced
# as the window the user is in, and the controls hang below it.
# Then, as a screen reader's press does (no input event comes with it), 选择歌曲
# is pressed while the open dialog it brought is up: no second dialog comes,
# and Esc closes the dialog and then the window, which ends the program with 0.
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


def find_below(accessible, role, name):
    for child in accessible:
        if child is None:
            continue
        if (child.getRoleName(), child.name) == (role, name):
            return child
        found = find_below(child, role, name)
        if found is not None:
            return found
    return None


def press(accessible):
    action = accessible.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            action.doAction(i)
            return True
    return False


def showing_windows(app):
    windows = []
    for w in app:
        if w is not None and w.getState().contains(pyatspi.STATE_SHOWING):
            windows.append((w.getRoleName(), w.name))
    return windows


def wait_until(what, timeout_s):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if what():
            return True
        time.sleep(0.1)
    return False


def x_windows(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                         capture_output=True, text=True).stdout
    return out.split()


def escape_to(window):
    # No window manager here: the window is given the keyboard's focus first.
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)
    subprocess.run(["xdotool", "key", "Escape"], check=False)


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

        choose = find_below(app[0], "push button", "选择歌曲")
        main_window = x_windows(program.pid)
        if not press(choose):
            print("FAIL: 选择歌曲 has no Press action")
            return 1
        if not wait_until(lambda: len(showing_windows(app)) == 2, 30):
            print("FAIL: no open dialog after pressing 选择歌曲:", showing_windows(app))
            return 1
        dialog = [w for w in x_windows(program.pid) if w not in main_window]
        print("with the open dialog:", showing_windows(app))
        # Pressed again behind the dialog: it clicks a tenth of a second later.
        if not press(choose):
            print("FAIL: 选择歌曲 has no Press action behind the dialog")
            return 1
        time.sleep(1.5)
        if len(showing_windows(app)) != 2 or len(dialog) != 1 or len(x_windows(program.pid)) != 2:
            print("FAIL: a second dialog came:", showing_windows(app), x_windows(program.pid))
            return 1
        escape_to(dialog[0])
        if not wait_until(lambda: showing_windows(app) == [("frame", "Zembrot")], 30):
            print("FAIL: Esc did not close the open dialog:", showing_windows(app))
            return 1
        time.sleep(0.5)
        if showing_windows(app) != [("frame", "Zembrot")]:
            print("FAIL: another window came once the dialog closed:", showing_windows(app))
            return 1
        escape_to(main_window[0])
        try:
            code = program.wait(30)
        except subprocess.TimeoutExpired:
            print("FAIL: Esc on the window did not end the program within 30 s")
            return 1
        if code != 0:
            print("FAIL: the program ended with", code)
            return 1
        return 0
    finally:
        if program.poll() is None:
            program.terminate()
            try:
                program.wait(10)
            except subprocess.TimeoutExpired:
                program.kill()
                print("FAIL: the program did not end within 10 s of SIGTERM")
                return 1


if __name__ == "__main__":
    sys.exit(main())
