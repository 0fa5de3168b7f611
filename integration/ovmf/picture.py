"""The events of an OVMF boot for the timeline picture, read from the same
ordered stream as the text report: the harness's lines and QEMU's trace of
port accesses. Times are milliseconds from the harness's first line."""
from xml.etree import ElementTree

import timeline_svg
from timeline_svg import Event

from .checks import driver_of, value
from .end_to_end import APM_CONTROL, HOTKEY_SMI, keystrokes
from .scenarios import code_meanings, reports, scenario
from .timeline import PortRead

DRIVERS = ("EcPlatformDxe", "BootHealthDxe")
GUARD_SAVE_FIRST_READ = 0x1802  # PM1_EN, the first register the guard saves
FIVE_SECONDS = 50_000_000  # in the timer's 100 ns units


def boot_events(tl):
    origin = tl.lines[0].time if tl.lines else 0.0

    def ms(t):
        return (t - origin) * 1000.0

    events = []
    for image in DRIVERS:
        begin, done = tl.first(f"image {image} entry-begin"), tl.first(f"image {image} load")
        if begin and done:
            events.append(Event(image, "entry", ms(begin.time), ms(done.time), f"entry {ms(done.time) - ms(begin.time):.1f} ms"))
    events += mailbox_events(tl, ms)
    events += check_events(tl, ms)
    events += hotkey_events(tl, ms)
    for line in tl.find("acpi SetAcpiTable"):
        t = line.text
        events.append(Event("ECDT", "ecdt", ms(line.time), None,
                            f"SetAcpiTable {value(t, 'handle-in'):#x}->{value(t, 'handle-out'):#x} at TPL {value(t, 'tpl')}"))
    # Started by the harness, or by the firmware's boot manager after the stand-in.
    linux = tl.first("linux start") or tl.first("standin done")
    if linux:
        events.append(Event("Linux", "kernel", ms(linux.time), None, "kernel started"))
    return events


def mailbox_events(tl, ms):
    """Each transaction as a box with its code and duration; the guard's
    window from its first save read (when reads are traced) or the first
    mailbox byte, to its last restore write."""
    out = []
    transactions = reports(tl, tl.items)
    for t, name in zip(transactions, code_meanings(transactions)):
        first, last = t.writes[0].time, t.writes[-1].time
        out.append(Event("EC mailbox", "mailbox", ms(first), ms(last),
                         f"code {t.code} ({name}) {(last - first) * 1000:.2f} ms"))
        saved = [i.time for i in tl.items if isinstance(i, PortRead) and i.port == GUARD_SAVE_FIRST_READ
                 and i.time <= first]
        start = saved[-1] if saved else first
        end = t.guard[-1].time if t.guard else last
        out.append(Event("SMI-source guard", "guard", ms(start), ms(end), f"save to restore {(end - start) * 1000:.2f} ms"))
    return out


def check_events(tl, ms):
    """The five-second check from its timer's arming to its firing, and the
    pause and resume signals."""
    out = []
    armed = [l for l in tl.find("bs SetTimer") if driver_of(l.text) == "BootHealthDxe"
             and value(l.text, "trigger") == FIVE_SECONDS]
    closes = [l for l in tl.find("bs CloseEvent") if driver_of(l.text) == "BootHealthDxe"]
    for arming in armed:
        event = arming.words()[2]
        # The check closes its own timer when it fires; a paused one only closes it.
        closed = next((l for l in closes if l.words()[2] == event and l.time > arming.time), None)
        end = closed.time if closed else arming.time
        label = f"five-second check ({event}) to +{end - arming.time:.2f} s" if closed else "five-second check armed"
        out.append(Event("Boot check", "check", ms(arming.time), ms(end), label))
    for line in tl.find("signal "):
        words = line.words()
        if words[2] == "install":
            out.append(Event("Boot check", words[1], ms(line.time), None, words[1]))
    return out


def hotkey_events(tl, ms):
    out = []
    for end, items in keystrokes(tl):
        smis = [i for i in items if getattr(i, "port", None) == APM_CONTROL and getattr(i, "value", None) == HOTKEY_SMI]
        triggers = [i for i in items if getattr(i, "text", "").startswith("smm Trigger")]
        at = (smis or triggers or [end])[0].time
        how = "0xA5 to port 0xB2" if smis else "Trigger on the SMM double" if triggers else "no SMI"
        out.append(Event("Hotkey SMI", "smi", ms(at), None, how))
    return out


# ------------------------------------------------------------------ the picture's own scenario

PICTURE_SCRIPT = ("platform acpi smm watch-keyboards start=EcPlatformDxe key start=BootHealthDxe wait=1000 pause "
                  "wait=500 resume wait=5600")


@scenario("Picture.BootTimeline", PICTURE_SCRIPT, drivers=DRIVERS, trace_reads=True)
def boot_timeline(c, tl, boot=None):
    """The picture's events from a boot with both drivers, a keystroke, a
    pause and a resume: every kind is there, in the order and size the
    boot had, and the SVG is well-formed with a lane for each."""
    events = boot_events(tl)

    def of(kind):
        return [e for e in events if e.kind == kind]
    c.equal(sorted(e.lane for e in of("entry")), sorted(DRIVERS), "entry spans")
    c.expect(all(0 < e.end_ms - e.start_ms < 1000 for e in of("entry")), "entry spans last under a second")
    mailbox, guard = of("mailbox"), of("guard")
    c.equal([e.label.split()[1] for e in mailbox], ["0", "0", "3", "4", "5", "3", "4", "5"],
            "mailbox transactions' codes, in order")
    if c.equal(len(guard), len(mailbox), "a guard window per transaction"):
        c.expect(all(g.start_ms < m.start_ms and g.end_ms >= m.end_ms for g, m in zip(guard, mailbox)),
                 "each guard window runs from a save read before its transaction to after it")
    checks = of("check")
    c.equal(len(checks), 2, "five-second checks: the start's and the resume's")
    c.expect(all(4900 < e.end_ms - e.start_ms < 5300 for e in checks),
             f"each check fires five seconds after its arming: {[e.end_ms - e.start_ms for e in checks]}")
    c.equal([(e.kind, e.lane) for e in of("pause") + of("resume")], [("pause", "Boot check"), ("resume", "Boot check")],
            "pause and resume marks")
    c.equal([e.label for e in of("smi")], ["Trigger on the SMM double"], "hotkey SMIs")
    c.equal(len(of("ecdt")), 1, "ECDT submissions")
    svg = ElementTree.fromstring(timeline_svg.render(events, "test"))
    shown = {t.text for t in svg.iter("{http://www.w3.org/2000/svg}text")}
    c.equal(sorted({e.lane for e in events} - shown), [], "lanes without a name in the picture")
