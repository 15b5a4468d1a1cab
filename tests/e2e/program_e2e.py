"""The real Pinnix program on a real X server with a window manager and a system tray (trayer):
its tray menu opened with xdotool makes a note from a template, the note is typed into, the
program is shut down from the tray menu and started again, and the note is back where it was with
its text; started under faketime at a moment when a reminder is due, its alarm window appears;
killed with SIGKILL while a note is being typed into, it starts again with the typing it had
saved. Screenshots go to the artefacts folder.

usage: program_e2e.py --program PINNIX --dbf PINNIX_DBF --artifacts FOLDER [--case NAME]
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xharness  # noqa: E402
from xharness import check, fail, wait_until  # noqa: E402

# The template the tests make notes from: 230 x 170, in the top left corner.
TEMPLATE = {"DESC": "E2E template", "SHOWING": "N", "LEFT": 1, "TOP": 0, "WIDTH": 230,
            "HEIGHT": 170, "COLOR": 10092543, "STAYONTOP": "N", "MINIMIZED": "N",
            "CAPFONTNAM": "MS Sans Serif", "CAPFONTSIZ": 8, "CAPFONTCOL": 0}


def dbf(args, *argv, stdin=None):
    out = subprocess.run([args.dbf] + [str(a) for a in argv], input=stdin, capture_output=True,
                         text=True, timeout=30)
    check(out.returncode == 0, "pinnix-dbf %s failed: %s" % (" ".join(map(str, argv)), out.stderr))
    return out.stdout


def records(args, folder):
    out = dbf(args, "list", os.path.join(folder, "notes.dbf"))
    return [json.loads(line) for line in out.splitlines() if line.strip()]


def field(record, name):
    for key, value in record["fields"].items():
        if key.upper() == name:
            return value.strip() if isinstance(value, str) else value
    fail("no field " + name)


def memo(args, folder, rec):
    out = subprocess.run([args.dbf, "memo", os.path.join(folder, "notes.dbf"), str(rec), "MEMO"],
                         capture_output=True, timeout=30)
    check(out.returncode == 0, "pinnix-dbf memo failed")
    return out.stdout.decode("latin-1")


def prepare_folder(args, extra_notes=()):
    """A program folder with a copy of the program, the tables and template 1 set."""
    folder = tempfile.mkdtemp(prefix="pinnix-e2e-program-")
    shutil.copy2(args.program, os.path.join(folder, "pinnix"))
    dbf(args, "notes-tables", folder)
    template = dict(TEMPLATE, MEMO="Hello from the template <C>")
    dbf(args, "append", os.path.join(folder, "defaults.dbf"), stdin=json.dumps(template) + "\n")
    for note in extra_notes:
        dbf(args, "append", os.path.join(folder, "notes.dbf"), stdin=json.dumps(note) + "\n")
    return folder


class Program:
    """The program running on the session's display."""

    def __init__(self, x, folder, prefix=()):
        self.x = x
        self.proc = x.spawn(list(prefix) + [os.path.join(folder, "pinnix")])

    def windows(self, size=None):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                             env=self.x.env, capture_output=True, text=True).stdout.split()
        found = []
        for wid in out:
            try:
                g = self.x.geometry(wid)
            except SystemExit:
                continue
            if size is None or g[2:] == size:
                found.append((int(wid), g))
        return found

    def wait_note(self, size=(230, 170), timeout=15.0):
        return wait_until(lambda: self.windows(size), timeout, what="a note window of %r" % (size,))

    def end(self, timeout=15.0):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail("the program did not end")


def tray_icon(x, timeout=15.0):
    """The centre of our icon in trayer (the only icon it holds)."""
    def find():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "trayer"],
                             env=x.env, capture_output=True, text=True).stdout.split()
        for wid in out:
            g = x.geometry(wid)
            if g[2] >= 16 and g[3] >= 16:
                return g
        return None
    g = wait_until(find, timeout, what="the tray icon in trayer")
    return (g[0] + g[2] - 12, g[1] + g[3] // 2)


def open_tray_menu(x, icon):
    x.click(icon[0], icon[1], button=3)
    time.sleep(0.6)


def case_note_survives_restart(x, args):
    folder = prepare_folder(args)
    try:
        program = Program(x, folder)
        icon = tray_icon(x)
        time.sleep(1.0)
        # Tray menu > New Note > the template.
        open_tray_menu(x, icon)
        x.screenshot(os.path.join(args.artifacts, "program-tray-menu.png"))
        x.xdotool("key", "Down", "Right")
        time.sleep(0.4)
        x.xdotool("key", "Return")
        wid, g = program.wait_note()[0]
        check(g[:2] == (0, 0), "the note opened at %r, not in the top left corner" % (g,))
        # Type into its body.
        x.click(g[0] + g[2] // 2, g[1] + g[3] // 2)
        x.xdotool("key", "ctrl+End")
        x.type_text(" typed end to end")
        time.sleep(0.5)
        x.screenshot(os.path.join(args.artifacts, "program-note.png"), wid=wid)
        # Tray menu > Shutdown Pinnix (the last entry).
        open_tray_menu(x, icon)
        x.xdotool("key", "Up", "Return")
        check(program.end() == 0, "the program did not end cleanly")
        recs = records(args, folder)
        check(len(recs) == 1, "%d note records" % len(recs))
        check(field(recs[0], "SHOWING") == "Y", "the note is not kept showing")
        text = memo(args, folder, 1)
        check("Hello from the template" in text and "typed end to end" in text,
              "the note's text was not kept: " + text[:200])

        # Started again: the note is back where it was.
        again = Program(x, folder)
        wid, g2 = again.wait_note()[0]
        check(g2[:2] == g[:2], "the note came back at %r instead of %r" % (g2, g))
        again.proc.send_signal(signal.SIGTERM)
        check(again.end() == 0, "the second run did not end cleanly")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def case_reminder_fires(x, args):
    if not shutil.which("faketime"):
        print("SKIP: needs faketime")
        sys.exit(xharness.SKIP)
    reminder = {"DESC": "Dentist at nine", "SHOWING": "N", "LEFT": 100, "TOP": 100, "WIDTH": 200,
                "HEIGHT": 150, "COLOR": 10092543, "ALARMACT": "Y", "ALARMTYPE": 0,
                "ALARMDATE": "2026-06-15", "ALARMTIME": "9:00", "NOTEBOARD": "1",
                "MEMO": "Bring the forms"}
    folder = prepare_folder(args, [reminder])
    try:
        # 30 seconds past the reminder, with time running 10 times fast: the minute check comes
        # about 6 seconds after the start.
        program = Program(x, folder, prefix=["faketime", "-f", "@2026-06-15 09:00:30 x10"])
        wid = x.wait_for_window("Note Alarm", timeout=40)
        x.screenshot(os.path.join(args.artifacts, "program-alarm.png"), wid=wid)
        rec = records(args, folder)[0]
        check(str(field(rec, "TIMEALMACT")).strip() in ("9:00", "09:00"),
              "the firing was not recorded: %r" % field(rec, "TIMEALMACT"))
        program.proc.send_signal(signal.SIGTERM)
        program.end()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def case_killed_while_typing(x, args):
    folder = prepare_folder(args)
    try:
        program = Program(x, folder)
        icon = tray_icon(x)
        time.sleep(1.0)
        # A double click on the icon makes a note from template 1.
        x.move_mouse(icon[0], icon[1])
        x.xdotool("click", "--repeat", 2, "--delay", 80, 1)
        wid, g = program.wait_note()[0]
        x.click(g[0] + g[2] // 2, g[1] + g[3] // 2)
        x.xdotool("key", "ctrl+End")
        x.type_text(" kept after the pause")
        # The typing pause writes the note back.
        time.sleep(3.5)
        x.type_text(" and more")
        program.proc.kill()
        program.proc.wait()
        check("kept after the pause" in memo(args, folder, 1), "the paused typing was lost")

        again = Program(x, folder)
        wid, g2 = again.wait_note()[0]
        check(g2[:2] == g[:2], "the note came back at %r instead of %r" % (g2, g))
        again.proc.send_signal(signal.SIGTERM)
        check(again.end() == 0, "the second run did not end cleanly")
        check("kept after the pause" in memo(args, folder, 1), "the kept typing went again")
        for table in ("notes.dbf", "Trash.dbf", "defaults.dbf"):
            out = subprocess.run([args.dbf, "check", os.path.join(folder, table)],
                                 capture_output=True, text=True, timeout=30)
            check(out.returncode == 0, table + " is damaged: " + out.stdout)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


CASES = {"restart": case_note_survives_restart, "reminder": case_reminder_fires,
         "kill": case_killed_while_typing}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--dbf", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--case", choices=sorted(CASES), action="append")
    args = parser.parse_args()
    xharness.require_tools("trayer")
    os.makedirs(args.artifacts, exist_ok=True)
    if "ASAN_OPTIONS" in os.environ:
        # faketime preloads its library ahead of the sanitizer's runtime.
        os.environ["ASAN_OPTIONS"] += ":verify_asan_link_order=0"
    for name in args.case or sorted(CASES):
        with xharness.XSession(tray=True) as x:
            CASES[name](x, args)
        print("PASS " + name)


if __name__ == "__main__":
    main()
