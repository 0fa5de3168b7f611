"""The simulator's picture of a report to an absent EC: where its seconds go.

    test_sim_timeline.py <scenario_trace program>
"""
import importlib.util
import json
import os
import subprocess
import sys
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
script = importlib.util.spec_from_file_location("sim_timeline", os.path.join(ROOT, "scripts", "sim-timeline.py"))
sim_timeline = importlib.util.module_from_spec(script)
script.loader.exec_module(sim_timeline)
PROGRAM = None
MAILBOX_BYTES = 5  # 0xFF and the command to 0x258, three data bytes to 0x257


def scene_events(name):
    out = subprocess.run([PROGRAM, name], capture_output=True, text=True, check=True).stdout
    return sim_timeline.events([json.loads(line) for line in out.splitlines()])


class AbsentEcPicture(unittest.TestCase):
    def test_waits_fill_the_entry(self):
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
        events = scene_events("ready-ec")
        self.assertEqual([e.label.split()[1] for e in events if e.kind == "mailbox"], ["0", "0"],
                         "the entry's report and the pause's")
        self.assertEqual([e for e in events if e.kind == "wait"], [])
        self.assertEqual([e.kind for e in events if e.lane == "Boot check"], ["check", "pause"])


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
