"""Alarm windows on a real X server with a window manager: placed in the bottom right corner of
the whole screen with their frame, each with its own sound, Snooze and Ok clicked with the mouse,
a snoozed alarm brought back (its snooze ended at once by the demo) while the other stays as it
was. A screenshot of the alarm window is kept in the artefacts folder.

usage: alarm_window_e2e.py --demo ALARM_DEMO --artifacts FOLDER
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xharness  # noqa: E402
from xharness import check  # noqa: E402

SCREEN = (1024, 768)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--demo", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    xharness.require_tools("xwininfo", "xprop")
    os.makedirs(args.artifacts, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="pinnix-e2e-alarm-")
    try:
        with open(os.path.join(folder, "Config.cfg"), "w") as cfg:
            cfg.write("[Reminder]\r\nPlaySound=1\r\nRepeatInterval=10\r\nSnoozeInterval=5\r\n"
                      "ReminderPosition=3\r\n")
        with xharness.XSession(*SCREEN) as x:
            run(x, args, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("PASS")


def client_and_frame(x, wid):
    """The window's client area (x, y, w, h) on the screen, as the X server has it, and its
    frame's from the window manager's frame extents. (xdotool's getwindowgeometry adds the
    frame's offset once more under a reparenting window manager.)"""
    info = x.run(["xwininfo", "-id", str(wid)])
    values = {}
    for line in info.splitlines():
        if ":" in line:
            key, value = line.split(":", 1)
            values[key.strip()] = value.strip()
    client = (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
              int(values["Width"]), int(values["Height"]))
    extents = x.run(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"])
    if "=" not in extents:
        return client, None
    left, right, top, bottom = (int(v) for v in extents.split("=", 1)[1].split(","))
    frame = (client[0] - left, client[1] - top, client[2] + left + right,
             client[3] + top + bottom)
    return client, frame


def framed_in_corner(x, wid):
    """The client area once the window's frame lies exactly in the screen's bottom right corner."""
    client, frame = client_and_frame(x, wid)
    if frame and frame[0] + frame[2] == SCREEN[0] and frame[1] + frame[3] == SCREEN[1]:
        return client
    return None


def button(g, which):
    """The screen point of Snooze (0) or Ok (1): 77 x 25, at width / 2 - 82 (+ 80), 8 above the
    bottom."""
    left = g[2] // 2 - 82 + 80 * which
    return g[0] + left + 38, g[1] + g[3] - 8 - 12


def visible(x, name):
    out = x.run(["xdotool", "search", "--onlyvisible", "--name", name], check_rc=False)
    return bool(out.split())


def run(x, args, folder):
    demo = xharness.LineProcess(x, [args.demo, folder])
    demo.expect("ready", timeout=15)
    reminder = os.path.join(folder, "Reminder.wav")

    demo.send("alarm 1")
    xid1 = int(demo.expect("alarm 1 ").split()[2])
    check(demo.expect("sound 1 ").split(" ", 2)[2] == reminder, "alarm 1 played another sound")
    # Placed in the corner once the window manager has told the frame's size.
    g1 = xharness.wait_until(lambda: framed_in_corner(x, xid1),
                             what=lambda: "alarm 1 framed in the bottom right corner (at %r)"
                             % (client_and_frame(x, xid1),))
    time.sleep(0.3)
    x.screenshot(os.path.join(args.artifacts, "alarm.png"), wid=xid1)

    demo.send("alarm 2")
    xid2 = int(demo.expect("alarm 2 ").split()[2])
    demo.expect("sound 2 ")
    g2 = xharness.wait_until(lambda: framed_in_corner(x, xid2), what="alarm 2 in the corner")
    check(g2 == g1, "two alarms with the same settings at %r and %r" % (g1, g2))

    # Alarm 2 lies on top: Snooze hides it and leaves alarm 1 showing.
    demo.drain()
    x.click(*button(g2, 0))
    demo.expect("hidden 2")
    check(visible(x, "Note Alarm"), "alarm 1 went with alarm 2's snooze")
    # Alarm 1's replay is its own: it plays alarm 1's sound only.
    demo.send("replay 1")
    check(demo.expect("state 1 ").split()[2] == "replay", "alarm 1 stopped repeating")
    demo.expect("sound 1 ")

    # The snooze ends: alarm 2 comes back with its sound, in front, repeating again.
    demo.send("wake 2")
    demo.expect("shown 2")
    demo.expect("sound 2 ")
    check(demo.expect("state 2 ").split()[2] == "replay", "alarm 2 does not repeat after snooze")
    g2 = xharness.wait_until(lambda: framed_in_corner(x, xid2), what="alarm 2 back in its place")

    # Ok closes alarm 2 for good, then alarm 1.
    x.click(*button(g2, 1))
    demo.expect("closed 2")
    check(not [line for line in demo.lines if line.startswith("closed 1")], "alarm 1 closed too")
    x.click(*button(g1, 1))
    demo.expect("closed 1")
    check(not visible(x, "Note Alarm"), "an alarm window is still showing")
    demo.send("quit")
    check(demo.wait() == 0, "alarm_demo ended with an error")


if __name__ == "__main__":
    main()
