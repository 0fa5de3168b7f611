"""The timeline picture's own scenario: a boot with both drivers whose
events the picture must show, every kind of them."""
from xml.etree import ElementTree

from integration.facts import CODE_STARTED, CODES_NOTHING_FOUND
from integration.pictures import svg
from integration.pictures.from_ovmf import DRIVERS, boot_events

from .scenario import listed_in

SCENARIOS = []
scenario = listed_in(SCENARIOS)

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
    c.equal([int(e.label.split()[1]) for e in mailbox], [CODE_STARTED] * 2 + CODES_NOTHING_FOUND * 2,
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
    drawn = ElementTree.fromstring(svg.render(events, "test"))
    shown = {t.text for t in drawn.iter("{http://www.w3.org/2000/svg}text")}
    c.equal(sorted({e.lane for e in events} - shown), [], "lanes without a name in the picture")
