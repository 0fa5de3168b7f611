"""The simulator's picture of a scene: where a report to an absent EC spends
its seconds, and what a ready EC's scene shows.

    PYTHONPATH=<project root> test_sim_timeline.py <scenario_trace program>
"""
import os
import subprocess
import sys
import tempfile
import unittest

from integration.facts import MAILBOX_BYTES
from integration.pictures import events, from_simulator, sim_timeline

PROGRAM = None


def scene_trace(name, folder):
    """The scene's trace as the program writes it, in a file."""
    path = os.path.join(folder, f"{name}.jsonl")
    with open(path, "w") as f:
        subprocess.run([PROGRAM, name], stdout=f, check=True)
    return path


def scene_events(name):
    with tempfile.TemporaryDirectory() as folder:
        return events.build(from_simulator.records(sim_timeline.read(scene_trace(name, folder))))


class AbsentEcPicture(unittest.TestCase):
    def test_waits_fill_the_entry(self):
        # A report to an absent EC: each byte and the restore wait for their bound.
        events = scene_events("absent-ec")
        entry = [e for e in events if e.kind == "entry"]
        waits = [e for e in events if e.kind == "wait"]
        mailbox = [e for e in events if e.kind == "mailbox"]
        guard = [e for e in events if e.kind == "guard"]
        self.assertEqual(len(entry), 1)
        self.assertEqual([e.label.split()[1] for e in mailbox], ["0"])
        # One wait before each byte and one before the restore.
        self.assertEqual(len(waits), MAILBOX_BYTES + 1)
        self.assertEqual([w.label.split("then ")[1] for w in waits],
                         ["0xff to 0x258", "0x9e to 0x258", "0x34 to 0x257", "0xff to 0x257", "0x00 to 0x257",
                          "the restore"])
        spent = sum(w.end_ms - w.start_ms for w in waits)
        length = entry[0].end_ms - entry[0].start_ms
        self.assertGreater(spent, 0.99 * length, "the waits are where the entry's time goes")
        self.assertEqual(len(guard), 1)
        self.assertLessEqual(guard[0].start_ms, mailbox[0].start_ms)
        self.assertGreaterEqual(guard[0].end_ms, mailbox[0].end_ms)

    def test_ready_ec_waits_for_nothing(self):
        # A ready EC, then a pause: two reports, no wait, the check armed and the pause marked.
        events = scene_events("ready-ec")
        self.assertEqual([e.label.split()[1:3] for e in events if e.kind == "mailbox"],
                         [["0", "(started)"], ["0", "(paused)"]], "the entry's report and the pause's")
        self.assertEqual([e for e in events if e.kind == "wait"], [])
        self.assertEqual([e.kind for e in events if e.lane == "Boot check"], ["check", "pause"])

    def test_guard_windows_keep_to_their_own_report(self):
        # Two reports: each guard window starts at its own save, after the previous report's restore.
        events = scene_events("ready-ec")
        guard = [e for e in events if e.kind == "guard"]
        mailbox = [e for e in events if e.kind == "mailbox"]
        self.assertEqual(len(guard), 2)
        self.assertGreater(guard[1].start_ms, guard[0].end_ms)
        self.assertLessEqual(guard[1].start_ms, mailbox[1].start_ms)


class SimulatorPictureScript(unittest.TestCase):
    def run_script(self, trace, out):
        return subprocess.run([sys.executable, "-m", "integration.pictures.sim_timeline", trace, out],
                              capture_output=True, text=True)

    def test_draws_the_scene(self):
        # The script writes an SVG with a lane per kind of event of the scene.
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "ready.svg")
            done = self.run_script(scene_trace("ready-ec", folder), out)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(out) as f:
                drawn = f.read()
            for lane in ("BootHealthDxe", "EC mailbox", "SMI-source guard", "Boot check"):
                self.assertIn(f">{lane}</text>", drawn)

    def test_refuses_a_line_that_is_no_trace_entry(self):
        # A broken line: one line naming it on stderr, a non-zero exit, no picture written.
        cases = {"not JSON": '{"seq": 0, "kind": "start"\n', "no trace entry": '[1, 2]\n'}
        for what, line in cases.items():
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                trace, out = os.path.join(folder, "bad.jsonl"), os.path.join(folder, "bad.svg")
                with open(trace, "w") as f:
                    f.write('{"seq": 0, "time_ns": 0, "kind": "start", "image": "", "text": "BootHealthDxe"}\n' + line)
                done = self.run_script(trace, out)
                self.assertNotEqual(done.returncode, 0)
                self.assertEqual(len(done.stderr.strip().splitlines()), 1, done.stderr)
                self.assertIn("line 2", done.stderr)
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
