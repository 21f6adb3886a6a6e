#!/usr/bin/env python3
"""test_disc_faults.py - the real setup under Wine installing from a game disc
in a CD-ROM drive that fails as scratched discs do: a folder that cannot be
listed, a file that cannot be read, a read that works the third time; silently,
and in the window with its Retry or Cancel box; a Stop or the end of the
session while the drive struggles, in the window. The window without /cd,
which looks for the disc behind itself: a drive that spins up for long, a
drive that never answers, a disc put in while the window is open.

usage: test_disc_faults.py SETUP_EXE UIDRIVER_EXE WORKDIR

The drive is faultfs.py (FUSE) serving the sample disc read-only, shown to Wine
as drive X:, a CD-ROM drive. The fault plan is a file that the test rewrites
while the setup runs. WORKDIR holds the Wine prefix, the disc and the mount.
When FUSE is missing or the mount is refused, the test fails with one line.
Each case prints one line; the exit code is 1 when any case failed.
"""
import os
import subprocess
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
from kelpwine import WINE_RUN, Wine, fresh_dir, make_sample_disc, tree_digest, win  # noqa: E402
import faultfs  # noqa: E402

CAPTION = "The Kelpmire setup"
INSTALLED = "The Kelpmire is installed."
READY = "Ready. About 500 MB of free space is needed."
LOOKING = "Looking for the game disc..."
FAILED = "The installation did not finish - see the messages above."
STOPPED = "ERROR: the installation was stopped"
ROLLED_BACK = "removed what this install had written"
DRIVE = "X:"
# A file that only the disc copy reads, in a folder two levels down.
FOLDER = "MAPS/WORLD1"
FILE = "MAPS/WORLD1/LEVEL2.MAP"


class CheckFailed(Exception):
    """A check of a case did not hold; the case stops there."""


def check(cond, what):
    if not cond:
        raise CheckFailed(what)


def on_disc(path):
    """The name the setup gives a disc file or folder: X:\\MAPS\\WORLD1."""
    return DRIVE + "\\" + path.replace("/", "\\")


def box_text(name):
    return (f"Cannot read {name} from the game disc. Clean the disc, put it back in the drive and click Retry, "
            "or click Cancel to stop the installation.")


class DiscFaults:
    def __init__(self, setup, uidriver, work):
        self.setup, self.uidriver = os.path.abspath(setup), os.path.abspath(uidriver)
        self.work = os.path.abspath(work)
        os.makedirs(self.work, exist_ok=True)
        self.disc = os.path.join(self.work, "disc")
        self.images = os.path.join(self.work, "images")
        if not os.path.isdir(self.disc) or not os.path.isfile(os.path.join(self.images, "game.iso")):
            make_sample_disc(self.disc, fresh_dir(self.images))
        self.plan = os.path.join(self.work, "plan")
        self.mount = os.path.join(self.work, "drive")
        self.wine = Wine(os.path.join(self.work, "prefix"))
        self.server_kept = False

    def set_plan(self, text):
        # Written beside and renamed, so that the file system never reads half a plan.
        with open(self.plan + ".new", "w") as f:
            f.write(text)
        os.replace(self.plan + ".new", self.plan)

    def folder(self, name):
        return fresh_dir(os.path.join(self.work, "installs", name))

    def silent(self, folder):
        self.wine.reg_delete()
        rc, _, _ = self.wine.run_exe(self.setup, "/silent", "/nodesktop", "/nostartmenu", "/cd", DRIVE + "\\",
                                     "/dir", win(folder), timeout=300)
        return rc, self.wine.log_lines() or []

    def drive(self, *args, timeout=90):
        p = subprocess.run([WINE_RUN, self.wine.prefix, self.uidriver, *args], env=self.wine.env, timeout=timeout,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return p.returncode, p.stdout.decode("utf-8", "replace").replace("\r\n", "\n")

    def window_lines(self):
        rc, out = self.drive("dump")
        check(rc == 0, "the window can be read")
        return [line.split("\t", 1)[1] for line in out.splitlines() if line.startswith("list\t")]

    # ---- silent installs ----

    def silent_fails(self, plan, path, what):
        """A silent install that must fail on the disc's path, with its line."""
        self.set_plan(plan + "\n")
        rc, lines = self.silent(self.folder(what))
        line = "read error in " + on_disc(path)
        check(rc == 1, f"exit 1 (got {rc})")
        check(line in lines, f"{line!r} in the log: {lines}")
        check(lines.count("read retried: " + on_disc(path)) == 1, f"the retry logged once: {lines}")
        check("Done." not in lines, "no Done.")
        return f"silent, {what}: {line}"

    def case_unlistable_folder(self):
        return self.silent_fails(f"list {FOLDER} -1", FOLDER, "a folder that cannot be listed")

    def case_unreadable_file(self):
        return self.silent_fails(f"read {FILE} -1", FILE, "a file that cannot be read")

    def case_read_works_the_third_time(self):
        self.set_plan(f"read {FILE} 2\n")
        folder = self.folder("third_time")
        rc, lines = self.silent(folder)
        check(rc == 0, f"exit 0 (got {rc}): {lines}")
        retried = [x for x in lines if x.startswith("read retried")]
        check(retried == ["read retried: " + on_disc(FILE)], f"one retry line: {retried}")
        check(tree_digest(os.path.join(folder, "game", "cd")) == tree_digest(self.disc),
              "the installed tree is byte-equal to the disc")
        return "silent, a read that works the third time: " + retried[0]

    # ---- the window ----

    def window_open(self, folder):
        """Starts the setup's window for an install from the drive into folder;
        returns the setup's process."""
        self.wine.reg_delete()
        return subprocess.Popen([WINE_RUN, self.wine.prefix, self.setup, "/cd", DRIVE + "\\", "/dir", win(folder)],
                                env=self.wine.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def window_until_box(self, folder):
        """Starts a window install from the failing drive and waits for the box;
        returns the setup's process."""
        proc = self.window_open(folder)
        rc, out = self.drive("press", "104", "--", "boxowner", CAPTION)
        check(rc == 0, "the Retry/Cancel box came up")
        owner = out.strip().split("\n")[-1]
        check(owner.startswith("owner\tKelpmireSetup\t"), f"the box is owned by the setup window: {owner!r}")
        return proc

    def answer(self, button):
        rc, out = self.drive("msgbox", CAPTION, button, "20000")
        check(rc == 0, f"the box's {button} was pressed")
        return " ".join(out.split())

    def end_window(self, proc):
        self.drive("close")
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        self.wine.wait_idle()

    def case_window_retry(self):
        self.set_plan(f"read {FILE} -1\n")
        folder = self.folder("window_retry")
        proc = self.window_until_box(folder)
        try:
            # The player cleans the disc, puts it back and clicks Retry.
            self.set_plan("")
            text = self.answer("Retry")
            check(text == box_text(on_disc(FILE)), f"the box's text: {text!r}")
            check(self.drive("wait", INSTALLED, "120000")[0] == 0, "the install finishes after Retry")
            check(tree_digest(os.path.join(folder, "game", "cd")) == tree_digest(self.disc),
                  "the installed tree is byte-equal to the disc")
        finally:
            self.end_window(proc)
        return "window, Retry after cleaning the disc: installed, byte-equal"

    def case_window_cancel(self):
        self.set_plan(f"read {FILE} -1\n")
        folder = self.folder("window_cancel")
        proc = self.window_until_box(folder)
        try:
            self.answer("Cancel")
            check(self.drive("wait", FAILED, "60000")[0] == 0, "the window shows the failed state")
            line = "read error in " + on_disc(FILE)
            lines = self.window_lines()
            check(line in lines, f"{line!r} in the window's list: {lines}")
            left = os.listdir(folder) if os.path.exists(folder) else []
            check(left == [], f"what the install wrote is gone: {left}")
        finally:
            self.end_window(proc)
        return "window, Cancel: failed, with " + line

    # ---- Stop and the end of the session ----

    def new_folder(self, name):
        """An install folder that the install makes, inside a fresh one."""
        return os.path.join(self.folder(name), "The Kelpmire PC")

    def stopped(self, proc, folder, within):
        """The setup ends stopped within the seconds given, its folder gone;
        returns the seconds it took."""
        start = time.monotonic()
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise CheckFailed("the setup did not end after the Stop")
        took = time.monotonic() - start
        lines = self.wine.log_lines() or []
        check(proc.returncode == 1, f"exit 1 (got {proc.returncode})")
        check(lines[-2:] == [STOPPED, ROLLED_BACK], f"the log ends with the stop and the rollback: {lines[-3:]}")
        check(not os.path.exists(folder), "the new install folder is gone")
        check(took < within, f"stopped {took:.1f} s after the Yes (at most {within} s)")
        return took

    def stop_window(self, plan, name, start, stop, what, within):
        """A window install into a new folder name under the fault plan, begun
        by start (window_open or window_until_box) and stopped by the uidriver
        steps stop: the Stop is confirmed (what), and the setup ends stopped
        within the seconds given; returns the seconds it took."""
        self.set_plan(plan)
        folder = self.new_folder(name)
        proc = start(folder)
        try:
            rc, _ = self.drive(*stop)
            check(rc == 0, what)
            return self.stopped(proc, folder, within)
        finally:
            self.set_plan("")
            self.end_window(proc)

    def case_window_stop_while_the_drive_struggles(self):
        # Every read of FILE takes 4 s and fails: its tries would take 16 s more
        # once the first has failed.
        took = self.stop_window(f"slow {FILE} 4000\nread {FILE} -1\n", "stop_struggling", self.window_open,
                                ("press", "104", "--", "wait", "read retried: " + on_disc(FILE), "120000", "--",
                                 "close", "--", "msgbox", CAPTION, "Yes", "20000"),
                                "Stop confirmed while the drive struggles", 10)
        return f"window, Stop while a read takes 4 s and fails: stopped after {took:.1f} s, folder gone"

    def case_window_stop_over_the_box(self):
        took = self.stop_window(f"read {FILE} -1\n", "stop_over_box", self.window_until_box,
                                ("close", "--", "msgbox", CAPTION, "Yes", "20000", "Stop the installation?"),
                                "Stop confirmed over the open Retry box", 30)
        return f"window, Stop over the Retry box: the box closed, stopped after {took:.1f} s, folder gone"

    def case_window_session_end(self):
        self.set_plan(f"slow {FILE} 4000\nread {FILE} -1\n")
        folder = self.new_folder("session_end")
        proc = self.window_open(folder)
        try:
            rc, out = self.drive("queryend")
            check(rc == 0 and "queryend\t1" in out, f"an idle window lets the session end: {out!r}")
            rc, out = self.drive("press", "104", "--", "wait", "read retried: " + on_disc(FILE), "120000", "--",
                                 "queryend", "--", "endsession")
            took = out.split("endsession\t")[-1].strip()
            check(rc == 0, f"the session's messages were answered: {out!r}")
            check("queryend\t0" in out, f"an install refuses the end of the session: {out!r}")
            # Windows ends the process once WM_ENDSESSION has returned: by then
            # the install is rolled back.
            check(not os.path.exists(folder), "no install folder left when WM_ENDSESSION returned")
            lines = self.wine.log_lines() or []
            check(lines[-2:] == [STOPPED, ROLLED_BACK], f"the log ends with the stop and the rollback: {lines[-3:]}")
        finally:
            self.set_plan("")
            self.end_window(proc)
        return f"window, the session ends during an install: refused, then rolled back in {took} ms before it ended"


    # ---- the disc looked for behind the window ----

    def keep_server(self):
        """The prefix's server stays from now on, started before the drive
        spins up: a server that starts reads the CD's label (Wine's mount
        manager) and holds the start of every program until it has, as no
        Windows does."""
        if not self.server_kept:
            self.wine.start_server()
            self.server_kept = True

    def window_search(self):
        """Starts the setup's window without /cd, so that it looks for the
        disc itself; returns its process and the seconds until the window was
        visible."""
        self.wine.reg_delete()
        start = time.monotonic()
        proc = subprocess.Popen([WINE_RUN, self.wine.prefix, self.setup], env=self.wine.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        rc, _ = self.drive("dump")  # returns once the window is visible
        check(rc == 0, "the window shows")
        return proc, time.monotonic() - start

    def end_search_window(self, proc):
        """Closes the window; the prefix's server stays."""
        if proc.poll() is None:
            self.drive("close")
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        self.wine.wait_programs()

    def window_state(self):
        """The disc box and the status line."""
        rc, out = self.drive("dump")
        check(rc == 0, "the window can be read")
        kids = [line.split("\t") for line in out.splitlines() if line.startswith("child\t")]
        return kids[2][2], kids[11][2]

    def wait_status(self, text, ms):
        return self.drive("wait", text, str(ms), timeout=ms / 1000 + 60)[0] == 0

    def case_window_while_spinning_up(self):
        self.keep_server()
        self.set_plan("spinup 15000\n")
        proc, shown = self.window_search()
        try:
            box, status = self.window_state()
            check(shown < 5, f"the window showed {shown:.1f} s after the start, while the drive spun up")
            check((box, status) == ("", LOOKING), f"empty box, looking: {(box, status)}")
            # Heard as a screen reader hears it.
            rc, out = self.drive("hear", READY, "60000", timeout=120)
            check(rc == 0, f"Ready, told to a screen reader, once the drive answered: {out!r}")
            box, status = self.window_state()
            check(box == DRIVE + "\\", f"the disc box holds the drive: {box!r}")
        finally:
            self.set_plan("")
            self.end_search_window(proc)
        return f"window, a drive spinning up for 15 s: visible after {shown:.1f} s, then the drive in the box"

    def case_window_disc_put_in(self):
        self.keep_server()
        self.set_plan("nodisc\n")
        proc, _ = self.window_search()
        try:
            check(self.wait_status(READY, 60000), "Ready with no disc")
            check(self.window_state()[0] == "", "no disc: the box is empty")
            # The search's lines are for the log, not for the player's list.
            missing = [x for x in self.wine.log_lines() or [] if x.startswith("CD check: ")]
            check(missing and self.window_lines() == [], f"the search's {missing} in the log only")
            self.set_plan("")
            rc, _ = self.drive("device", "arrival", DRIVE[0])
            check(rc == 0, "the arrival was sent")
            found = f"Found the game disc in {DRIVE}\\."
            check(self.wait_status(found, 60000), f"the status says {found!r}")
            check(self.window_state()[0] == DRIVE + "\\", "the drive fills the disc box")
            self.set_plan("nodisc\n")
            rc, _ = self.drive("device", "removal", DRIVE[0])
            check(rc == 0 and self.window_state() == ("", READY), "taken out: the box is empty again, Ready")
        finally:
            self.set_plan("")
            self.end_search_window(proc)
        return "window, a disc put in while it is open: found, then taken out again"

    def case_window_typed_source_stays(self):
        self.keep_server()
        self.set_plan("nodisc\n")
        proc, _ = self.window_search()
        try:
            check(self.wait_status(READY, 60000), "Ready with no disc")
            typed = r"C:\my copy"
            check(self.drive("settext", "0", typed)[0] == 0, "a source typed")
            self.set_plan("")
            # The arrival is sent, not posted: the probe has begun when it returns.
            check(self.drive("device", "arrival", DRIVE[0])[0] == 0, "the arrival was sent")
            check(self.wait_status(READY, 60000), "Ready after the probe")
            box = self.window_state()[0]
            check(box == typed, f"the typed source stays: {box!r}")
        finally:
            self.set_plan("")
            self.end_search_window(proc)
        return "window, a disc put in after the player typed a source: the typed source stays"

    def case_window_install_while_the_drive_hangs(self):
        self.keep_server()
        self.set_plan("spinup -1\n")
        folder = self.folder("while_hanging")
        proc, _ = self.window_search()
        try:
            check(self.window_state()[1] == LOOKING, "looking, the drive does not answer")
            iso = win(os.path.join(self.images, "game.iso"))
            self.drive("settext", "0", iso, "--", "settext", "1", win(folder))
            rc, out = self.drive("start")
            check(rc == 0 and "status\tInstalling...\n" in out, f"Install starts at once: {out!r}")
            check(self.wait_status(INSTALLED, 120000), "installed from the typed image")
            check(tree_digest(os.path.join(folder, "game", "cd")) == tree_digest(self.disc),
                  "the installed tree is byte-equal to the disc")
            check(self.window_state()[0] == iso, "the box still holds the image")
            start = time.monotonic()
            self.drive("close")
            try:
                rc = proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                raise CheckFailed("the window was closed, but the process waits for the drive")
            check(rc == 0, f"closed with exit 0 (got {rc})")
            took = time.monotonic() - start
        finally:
            self.set_plan("")
            self.end_search_window(proc)
        return f"window, Install with a typed image while the drive never answers: installed; closed in {took:.1f} s"


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    t = DiscFaults(argv[1], argv[2], argv[3])
    t.set_plan("")
    failed = 0
    try:
        with faultfs.mounted(t.disc, t.mount, t.plan):
            try:
                t.wine.set_cdrom(DRIVE[0], t.mount)
                for case in (t.case_unlistable_folder, t.case_unreadable_file, t.case_read_works_the_third_time,
                             t.case_window_retry, t.case_window_cancel, t.case_window_stop_while_the_drive_struggles,
                             t.case_window_stop_over_the_box, t.case_window_session_end,
                             t.case_window_while_spinning_up, t.case_window_disc_put_in,
                             t.case_window_typed_source_stays, t.case_window_install_while_the_drive_hangs):
                    # DISC_CASES=name,name (without "case_") runs only those, for work on one of them.
                    only = [c for c in os.environ.get("DISC_CASES", "").split(",") if c]
                    if only and case.__name__[len("case_"):] not in only:
                        continue
                    try:
                        print("ok   " + case(), flush=True)
                    except Exception:  # noqa: BLE001 - every case reports, then the next runs
                        failed += 1
                        print("FAIL " + case.__name__, flush=True)
                        traceback.print_exc()
                        # A setup left running would hold the one-setup lock.
                        t.wine.end_programs()
            finally:
                # Wine lets go of the drive before it is unmounted.
                subprocess.run(["wineserver", "-k"], env=t.wine.env)
                t.wine.wait_idle()
    except faultfs.MountRefused as e:
        print("FAIL " + str(e), flush=True)
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
