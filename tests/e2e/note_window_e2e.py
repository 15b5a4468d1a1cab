"""A note window on a real X server with a window manager: made from a template, dragged by its
caption, resized at its corner, typed into, collapsed, its properties opened; then the program
shuts down and the note's record must hold what was done. Screenshots of the note, the
collapsed note and the properties dialog are kept in the artefacts folder.

usage: note_window_e2e.py --demo NOTE_DEMO --dbf PINNIX_DBF --artifacts FOLDER
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xharness  # noqa: E402
from xharness import check, fail  # noqa: E402

# The designed window: 137 pixels wide, the collapse button 14 x 11 at 108, 2 from its left.
DESIGN_WIDTH = 137
COLLAPSE_BUTTON = (108 + 7, 2 + 5)


def record_of(dbf, folder, rec):
    out = subprocess.run([dbf, "list", os.path.join(folder, "notes.dbf")], capture_output=True,
                         text=True, timeout=20)
    check(out.returncode == 0, "pinnix-dbf list failed: " + out.stderr)
    records = [json.loads(line) for line in out.stdout.splitlines() if line.strip()]
    check(len(records) >= rec, "record %d missing" % rec)
    return records[rec - 1]["fields"]


def memo_of(dbf, folder, rec):
    out = subprocess.run([dbf, "memo", os.path.join(folder, "notes.dbf"), str(rec), "MEMO"],
                         capture_output=True, timeout=20)
    check(out.returncode == 0, "pinnix-dbf memo failed")
    return out.stdout.decode("latin-1")


def field(record, name):
    for key, value in record.items():
        if key.upper() == name:
            return value.strip() if isinstance(value, str) else value
    fail("no field " + name + " in " + json.dumps(record))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--demo", required=True)
    parser.add_argument("--dbf", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    xharness.require_tools()
    os.makedirs(args.artifacts, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="pinnix-e2e-notes-")
    try:
        with xharness.XSession() as x:
            run(x, args, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("PASS")


def run(x, args, folder):
    demo = xharness.LineProcess(x, [args.demo, folder])
    demo.expect("ready", timeout=15)
    demo.send("new 1")
    _, rec, _, xid = demo.expect("shown ").split()
    rec, xid = int(rec), int(xid)
    # Template 1 as reset: 120 x 120 in the middle of the 1024 x 768 screen.
    g = x.wait_for_geometry(xid, lambda g: g[2:] == (120, 120), what="the new note")
    check(g[:2] == (452, 324), "new note at %r" % (g,))

    # Drag by the caption: the window follows the mouse.
    moved = lambda n: n[:2] == (452 + 150, 324 + 100)  # noqa: E731
    demo.drain()
    x.drag(g[0] + 40, g[1] + 6, g[0] + 40 + 150, g[1] + 6 + 100,
           pressed=lambda: demo.expect("pressed"), until=lambda: moved(x.geometry(xid)),
           what=lambda: "the note to follow the drag (at %r)" % (x.geometry(xid),))
    g = x.wait_for_geometry(xid, moved, what="the note to stay where it was dropped")

    # Resize at the bottom right corner (inside the 10-pixel zone, outside the text).
    resized = lambda n: n[2:] == (180, 160) and n[:2] == g[:2]  # noqa: E731
    demo.drain()
    x.drag(g[0] + g[2] - 3, g[1] + g[3] - 3, g[0] + g[2] - 3 + 60, g[1] + g[3] - 3 + 40,
           pressed=lambda: demo.expect("pressed"), until=lambda: resized(x.geometry(xid)),
           what=lambda: "the note to take the resize (at %r)" % (x.geometry(xid),))
    g = x.wait_for_geometry(xid, resized, what="the note to keep its new size")

    # Type into the body; the text reaches the file once typing pauses, with the note open.
    x.click(g[0] + 30, g[1] + 60)
    time.sleep(0.3)
    x.type_text("Hello from X")
    xharness.wait_until(lambda: "Hello from X" in memo_of(args.dbf, folder, rec), timeout=6,
                        what="the typed text in the record after the pause")
    x.move_mouse(5, 5)
    time.sleep(0.2)
    x.screenshot(os.path.join(args.artifacts, "note.png"), box=g)

    # Collapse: a bar 100 x 15 that keeps the right edge.
    x.click(g[0] + g[2] - DESIGN_WIDTH + COLLAPSE_BUTTON[0], g[1] + COLLAPSE_BUTTON[1])
    bar = x.wait_for_geometry(xid, lambda n: n[2:] == (100, 15), what="the collapsed bar")
    check(bar[:2] == (g[0] + g[2] - 100, g[1]), "collapsed bar at %r" % (bar,))
    x.move_mouse(5, 5)
    time.sleep(0.2)
    x.screenshot(os.path.join(args.artifacts, "note-collapsed.png"), box=bar)

    # The properties dialog (as the Notes and Reminders window opens it), then Cancel.
    demo.send("edit %d" % rec)
    props = int(demo.expect("props ").split()[1])
    x.wait_for_geometry(props, lambda n: n[2] > 200, what="the properties dialog")
    time.sleep(0.3)
    x.screenshot(os.path.join(args.artifacts, "note-properties.png"), wid=props)
    demo.send("cancel")

    demo.send("quit")
    demo.expect("closed", timeout=10)
    check(demo.wait() == 0, "note_demo ended with an error")

    r = record_of(args.dbf, folder, rec)
    expected = {"SHOWING": "Y", "MINIMIZED": "Y", "LEFT": g[0], "TOP": g[1], "WIDTH": 180,
                "HEIGHT": 160, "NOTEBOARD": "1"}
    for name, value in expected.items():
        got = field(r, name)
        check(str(got) == str(value), "%s is %r, expected %r" % (name, got, value))
    check("Hello from X" in memo_of(args.dbf, folder, rec), "the typed text is not in the memo")


if __name__ == "__main__":
    main()
