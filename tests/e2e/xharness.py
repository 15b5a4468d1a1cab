"""xharness: end-to-end tests of Pinnix's windows on a real X server.

Standard library only; run with /usr/bin/python3. An XSession starts Xvfb on a display of its
own (Xvfb picks a free one itself, so parallel tests never collide), the openbox window manager
and, when asked, trayer (a system tray); it offers xdotool, window waiting and ImageMagick
screenshots, and stops everything it started when it ends. Tests call require_tools() first: a
missing tool ends the test with SKIP (exit code 77, CTest's SKIP_RETURN_CODE) and says which.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77


def require_tools(*extra):
    """Ends the test with SKIP when Xvfb, openbox, xdotool, import or one of extra is missing."""
    missing = [t for t in ("Xvfb", "openbox", "xdotool", "import") + extra if not shutil.which(t)]
    if missing:
        print("SKIP: needs " + ", ".join(missing) +
              " (scripts/bootstrap installs xvfb, openbox, xdotool, imagemagick, trayer)")
        sys.exit(SKIP)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def wait_until(predicate, timeout=5.0, interval=0.05, what="condition"):
    """Polls predicate until it returns something true; fails the test after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            fail("timed out waiting for " + (what() if callable(what) else what))
        time.sleep(interval)


class XSession:
    """Xvfb + openbox (+ trayer) on a display of their own; use as a context manager."""

    def __init__(self, width=1024, height=768, tray=False):
        self.width, self.height, self.tray = width, height, tray
        self.display = None
        self._procs = []
        self._home = None

    def __enter__(self):
        self._home = tempfile.mkdtemp(prefix="pinnix-e2e-home-")
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             "%dx%dx24" % (self.width, self.height), "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self._procs.append(xvfb)
        number = b""
        deadline = time.monotonic() + 10
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or xvfb.poll() is not None:
                os.close(read_fd)
                self.__exit__(None, None, None)
                fail("Xvfb did not start")
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display, HOME=self._home,
                        XDG_RUNTIME_DIR=self._home, XDG_CONFIG_HOME=self._home + "/config",
                        XDG_DATA_HOME=self._home + "/data", QT_QPA_PLATFORM="xcb",
                        NO_AT_BRIDGE="1")
        self.env.pop("WAYLAND_DISPLAY", None)
        if "ASAN_OPTIONS" in self.env:
            # On a real display the X, font and D-Bus libraries keep allocations until exit;
            # leak checks belong to the offscreen tests, memory errors are still caught here.
            self.env["ASAN_OPTIONS"] += ":detect_leaks=0"
        self._procs.append(self.spawn(["openbox", "--sm-disable"]))
        # The window manager is up once it answers for the desktops it manages.
        wait_until(self._wm_running, what="openbox to start")
        if self.tray:
            self._procs.append(self.spawn(["trayer", "--edge", "bottom", "--align", "right",
                                           "--widthtype", "request", "--height", "24"]))
        return self

    def __exit__(self, *exc):
        for proc in reversed(self._procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=3)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self._procs = []
        if self._home:
            shutil.rmtree(self._home, ignore_errors=True)
        return False

    def spawn(self, argv, **kwargs):
        """Starts a program on this display; stopped with the session unless the caller ends it."""
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        proc = subprocess.Popen(argv, env=self.env, **kwargs)
        self._procs.append(proc)
        return proc

    def run(self, argv, check_rc=True):
        out = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=20)
        if check_rc and out.returncode != 0:
            fail("%s failed (%d): %s" % (" ".join(argv), out.returncode, out.stderr.strip()))
        return out.stdout

    def _wm_running(self):
        out = subprocess.run(["xdotool", "get_num_desktops"], env=self.env, capture_output=True,
                             text=True)
        return out.returncode == 0 and out.stdout.strip() not in ("", "0")

    # ---- xdotool
    def xdotool(self, *args):
        return self.run(["xdotool"] + [str(a) for a in args])

    def geometry(self, wid):
        """(x, y, width, height) of a window's client area on the screen."""
        out = self.xdotool("getwindowgeometry", "--shell", wid)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return (int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"]))

    def wait_for_window(self, name, timeout=5.0):
        """The id of a visible window whose title matches name."""
        def find():
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                                 env=self.env, capture_output=True, text=True).stdout.split()
            return int(out[0]) if out else None
        return wait_until(find, timeout, what="a window named " + name)

    def wait_for_geometry(self, wid, predicate, timeout=5.0, what="the window's geometry"):
        return wait_until(lambda: (lambda g: g if predicate(g) else None)(self.geometry(wid)),
                          timeout, what=what)

    def move_mouse(self, x, y):
        self.xdotool("mousemove", "--sync", x, y)

    def drag(self, x0, y0, x1, y1, steps=8, until=None, timeout=8.0, what="the drag",
             pressed=None):
        """Presses the left button at (x0, y0), moves in steps to (x1, y1) and releases there.

        With pressed, the mouse moves only once pressed() has returned (a program's word that it
        has handled the press: a drag handed to the window manager starts from where the pointer
        is when the program hands it over).

        With until, the button stays down at (x1, y1) until until() holds: a program under load
        may hand the drag to the window manager late, and the manager only follows motion, so
        the pointer keeps nudging by a pixel while it waits.
        """
        self.move_mouse(x0, y0)
        self.xdotool("mousedown", 1)
        if pressed:
            pressed()
        else:
            time.sleep(0.1)
        for i in range(1, steps + 1):
            self.xdotool("mousemove", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
            time.sleep(0.03)
        if until:
            def settled():
                self.xdotool("mousemove", x1, y1 + 1)
                self.xdotool("mousemove", "--sync", x1, y1)
                return until()
            try:
                wait_until(settled, timeout, interval=0.1, what=what)
            finally:
                self.xdotool("mouseup", 1)
            return
        time.sleep(0.1)
        self.xdotool("mouseup", 1)

    def click(self, x, y, button=1):
        self.move_mouse(x, y)
        self.xdotool("click", button)

    def type_text(self, text):
        self.xdotool("type", "--delay", 20, text)

    # ---- screenshots
    def screenshot(self, path, wid=None, box=None):
        """A PNG of a window (wid), of a box (x, y, w, h) of the screen, or of the whole screen."""
        argv = ["import", "-window", str(wid) if wid else "root"]
        if box:
            argv += ["-crop", "%dx%d+%d+%d" % (box[2], box[3], box[0], box[1]), "+repage"]
        self.run(argv + [path])
        check(os.path.getsize(path) > 0, "empty screenshot " + path)
        return path


class LineProcess:
    """A program driven by lines on stdin that answers with lines on stdout."""

    def __init__(self, session, argv):
        self.proc = session.spawn(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        os.set_blocking(self.proc.stdout.fileno(), False)
        self.lines = []
        self._buffer = b""

    def drain(self):
        """Forgets every line read so far."""
        self._read()
        self.lines = []

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def _read(self):
        # Raw reads of the pipe: nothing that was written before the program ended is lost.
        while True:
            try:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
            except BlockingIOError:
                return
            if not chunk:
                return
            self._buffer += chunk
            *done, self._buffer = self._buffer.split(b"\n")
            self.lines.extend(line.decode(errors="replace") for line in done)

    def expect(self, prefix, timeout=5.0):
        """The first line not yet taken that starts with prefix (waits for it)."""
        def take():
            self._read()
            for i, line in enumerate(self.lines):
                if line.startswith(prefix):
                    del self.lines[i]
                    return line
            return None
        return wait_until(take, timeout, what=lambda: "'%s' from %s (unread lines: %r, exit code %r)"
                          % (prefix, self.proc.args[0], self.lines, self.proc.poll()))

    def wait(self, timeout=10.0):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail("%s did not end" % self.proc.args[0])
