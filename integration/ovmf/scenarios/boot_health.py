"""BootHealthDxe on the harness path: the codes of the five-second check,
the pause and resume schedule, an absent EC, the port accesses of one
report."""
from integration.facts import (BOOT_CHECK_DELAY, CODE_NO_DISPLAY, CODE_NO_STORAGE, CODE_STARTED,
                               CODES_NOTHING_FOUND, GUARD_PORTS, GUARD_WIDTHS, MAILBOX_COMMAND, MAILBOX_PORTS,
                               PM_TIMER_PORT, SMI_EN)
from integration.ovmf.checks import check_entry_status
from integration.ovmf.readers import (boot_health_start, driver_calls, entry, index_of, marked_steps, records,
                                      reports, script_marks)
from integration.ovmf.timeline import match
from integration.ovmf.uefi import EVT_NOTIFY_SIGNAL, EVT_TIMER, TIMER_RELATIVE, TPL_CALLBACK, TPL_NOTIFY

from .scenario import listed_in

SCENARIOS = []
scenario = listed_in(SCENARIOS)
STATUS_READS_OF_A_REPORT = 7  # to a ready EC: two before the leading byte, one before each other byte, one after


def check_reports(c, tl, items, codes, what):
    found = reports(tl, items)
    c.equal([t.code for t in found], codes, f"codes reported {what}")
    for t in found:
        c.expect(t.well_formed(), f"mailbox bytes {what}: {[(hex(p), hex(v)) for p, v in t.shape]}")
        c.equal([w.port for w in t.guard], list(GUARD_PORTS), f"guard restore writes after a report {what}")
    return found


def check_boot_health_entry(c, tl):
    """Code 0 at the start, complete before the check timer exists; the timer
    and the pause watch as the schedule has them. Returns (timer, pause) events."""
    check_entry_status(c, tl, "BootHealthDxe")
    items, _ = entry(tl, "BootHealthDxe")
    check_reports(c, tl, items, [CODE_STARTED], "during the entry")
    created = driver_calls(items, "BootHealthDxe", "CreateEvent")
    timers = [r for r in created if r.is_("CreateEvent", type=EVT_TIMER | EVT_NOTIFY_SIGNAL, notify_tpl=TPL_NOTIFY)]
    watches = [r for r in created if r.is_("CreateEvent", type=EVT_NOTIFY_SIGNAL, notify_tpl=TPL_CALLBACK)]
    timer = timers[0]["event"] if c.equal(len(timers), 1, "check timers created by the entry") else None
    pause = watches[0]["event"] if c.equal(len(watches), 1, "pause watches created by the entry") else None
    set_timer = driver_calls(items, "BootHealthDxe", "SetTimer", event=timer)
    c.equal([(r["type"], r["trigger"]) for r in set_timer], [(TIMER_RELATIVE, BOOT_CHECK_DELAY)],
            "the check timer: relative, five seconds")
    watched = driver_calls(items, "BootHealthDxe", "RegisterProtocolNotify")
    c.equal([(r["guid"], r["event"]) for r in watched], [("BootCheckPauseSignal", pause)],
            "protocol watches of the entry")
    last_byte = max((i for i, x in enumerate(items) if getattr(x, "port", None) in MAILBOX_PORTS), default=None)
    first_event = index_of(items, match("CreateEvent"))
    c.expect(last_byte is not None and first_event is not None and last_byte < first_event,
             "the report of code 0 is complete before any event exists")
    return timer, pause


def check_device_check(c, tl, items, codes, timer, what):
    """One check: the display search, its code, the storage search, its codes, the timer closed."""
    found = check_reports(c, tl, items, codes, what)
    calls = records(items)
    gop = index_of(calls, match("LocateHandleBuffer", type=2, guid="GraphicsOutput"))
    block = index_of(calls, match("LocateHandleBuffer", type=2, guid="BlockIo"))
    c.expect(gop is not None and block is not None and gop < block,
             f"display search, then storage search {what}")
    if CODE_NO_DISPLAY in codes and block is not None:
        code3 = found[codes.index(CODE_NO_DISPLAY)].time
        c.expect(code3 < calls[block].time, f"code 3 goes out before the storage search {what}")
    closes = driver_calls(items, "BootHealthDxe", "CloseEvent", event=timer)
    c.equal([r["tpl"] for r in closes], [TPL_NOTIFY], f"the check closes its timer at TPL_NOTIFY {what}")
    searched = [r["pool"] for r in driver_calls(items, "BootHealthDxe", "LocateHandleBuffer")
                if r["written"] and r["count"]]  # a search that wrote nothing gave no array
    freed = [r["pool"] for r in driver_calls(items, "BootHealthDxe", "FreePool")]
    c.equal(sorted(freed), sorted(searched), f"handle buffers freed {what}")
    start = boot_health_start(tl)
    for t in found:
        c.figure(f"code {t.code} {what} at {t.time - start:.2f} s after the driver's start")


def codes_scenario(name, codes, display, sata17_disk, pause_first=False):
    script = ("pause " if pause_first else "") + "start=BootHealthDxe wait=4000 wait=3000"

    def check(c, tl, boot=None):
        timer, _ = check_boot_health_entry(c, tl)
        early = tl.between(match("image.done", image="BootHealthDxe"), match("waited", ms=4000))
        c.equal([t.code for t in reports(tl, early)], [], "codes within four seconds of the start")
        check_device_check(c, tl, tl.between(match("waited", ms=4000), match("waited", ms=3000)), codes, timer,
                           "between four and seven seconds")
    check.__doc__ = (f"Codes {codes or 'none'} five seconds after the start "
                     f"(display {display}, SATA disk {sata17_disk}).")
    scenario(name, script, drivers=("BootHealthDxe",), display=display, sata17_disk=sata17_disk)(check)


# A pause signal installed before the driver starts does not pause it.
codes_scenario("BootHealth.Codes_NothingFound", CODES_NOTHING_FOUND, display=False, sata17_disk=False,
               pause_first=True)
codes_scenario("BootHealth.Codes_DisplayOnly", [CODE_NO_STORAGE], display=True, sata17_disk=False)
codes_scenario("BootHealth.Codes_StorageOnly", [CODE_NO_DISPLAY], display=False, sata17_disk=True)
codes_scenario("BootHealth.Codes_BothFound", [], display=True, sata17_disk=True)


# Each step of the schedule follows a mark of its own. The start timer
# expires, paused, in start-timer-expires (5 s after the start); the checks
# that the resumes at about 6.5 s and 10 s arm run in first-check and
# second-check.
PAUSE_AND_RESUME = (
    "start=BootHealthDxe mark=first-second wait=1000 mark=early-resume resume mark=after-early-resume wait=1000 "
    "mark=pause pause mark=after-pause wait=1000 mark=second-pause pause mark=start-timer-expires wait=3500 "
    "mark=first-resume resume mark=after-first-resume wait=3500 mark=second-resume resume "
    "mark=first-check wait=3000 mark=second-check wait=3000 mark=end")


@scenario("BootHealth.PauseAndResume", PAUSE_AND_RESUME, drivers=("BootHealthDxe",))
def pause_and_resume(c, tl, boot=None):
    """The schedule's state table: a resume before any pause, a pause, a second
    pause, the paused start timer, two resumes and the two checks they arm."""
    timer, pause = check_boot_health_entry(c, tl)
    step = marked_steps(tl)
    if not c.equal(list(step), script_marks(PAUSE_AND_RESUME), "the scenario's marked steps"):
        return
    quiet = {"first-second": "in the first second", "early-resume": "at a resume before any pause",
             "after-early-resume": "after it, before the pause", "after-pause": "after the pause",
             "second-pause": "at the second pause", "after-first-resume": "after the first resume",
             "end": "after the last wait"}
    for name, what in quiet.items():
        c.equal([t.code for t in reports(tl, step[name])], [], f"codes {what}")
    for name in ("early-resume", "second-pause"):
        c.equal(driver_calls(step[name], "BootHealthDxe"), [], f"driver calls {quiet[name]}")

    check_reports(c, tl, step["pause"], [CODE_STARTED], "at the pause")
    at_pause = driver_calls(step["pause"], "BootHealthDxe")
    c.equal(len([r for r in at_pause if r.is_("RegisterProtocolNotify", guid="BootCheckResumeSignal")]), 1,
            "resume watches registered at the pause")
    c.equal([r["event"] for r in at_pause if r.kind == "CloseEvent"], [pause],
            "the pause notification closes its own event")

    paused = step["start-timer-expires"]
    c.equal([r["event"] for r in driver_calls(paused, "BootHealthDxe", "CloseEvent")], [timer],
            "the paused start timer is closed when it expires")
    c.equal(driver_calls(paused, "BootHealthDxe", "LocateHandleBuffer"), [], "searches while paused")
    c.equal([t.code for t in reports(tl, paused)], [], "codes while paused")

    for name, which in (("first-resume", "first"), ("second-resume", "second")):
        armed = driver_calls(step[name], "BootHealthDxe", "SetTimer")
        c.equal([(r["type"], r["trigger"], r["tpl"]) for r in armed],
                [(TIMER_RELATIVE, BOOT_CHECK_DELAY, TPL_CALLBACK)], f"the {which} resume arms a five-second timer")
    start = boot_health_start(tl)
    for name, which in (("first-check", "first"), ("second-check", "second")):
        found = check_reports(c, tl, step[name], CODES_NOTHING_FOUND, f"five seconds after the {which} resume")
        if found:
            c.figure(f"check after the {which} resume at {found[0].time - start:.2f} s after the driver's start")


@scenario("BootHealth.AbsentEcDeadTimer", "start=BootHealthDxe wait=100", drivers=("BootHealthDxe",),
          ec_present=False)
def absent_ec(c, tl, boot=None):
    """No EC behind the mailbox (its ports read 0xFF) and the dead PM timer at
    0x1808: every wait runs to its bound, the bytes go out all the same, and
    the boot goes on."""
    check_entry_status(c, tl, "BootHealthDxe")
    items, done = entry(tl, "BootHealthDxe")
    found = check_reports(c, tl, items, [CODE_STARTED], "during the entry")
    c.expect(tl.first("waited", ms=100) is not None, "the boot goes on after the entry")
    if done is not None:
        c.figure(f"entry with an absent EC and a dead PM timer: {done.get('entry-us', 0) / 1e6:.2f} s")
    if found:
        gaps = [b.time - a.time for a, b in zip(found[0].writes, found[0].writes[1:])]
        c.figure("time between the mailbox writes: " + ", ".join(f"{g:.2f} s" for g in gaps))


@scenario("BootHealth.ReportAccessCounts", "start=BootHealthDxe", drivers=("BootHealthDxe",), trace_reads=True)
def report_access_counts(c, tl, boot=None):
    """A report to a ready EC costs exactly the port accesses of the
    transaction and the guard: seven status reads, nothing read from the data
    port, no PM timer read (no wait runs), the guard's four I/O reads."""
    check_entry_status(c, tl, "BootHealthDxe")
    items, _ = entry(tl, "BootHealthDxe")
    check_reports(c, tl, items, [CODE_STARTED], "during the entry")
    reads = [(r.port, r.size) for r in tl.port_reads(MAILBOX_PORTS | {PM_TIMER_PORT} | set(GUARD_PORTS), items)]
    c.equal(reads, list(GUARD_WIDTHS.items()) + [(MAILBOX_COMMAND, 1)] * STATUS_READS_OF_A_REPORT +
            [(SMI_EN, GUARD_WIDTHS[SMI_EN])],
            "port reads of one report: the guard's save, the seven status reads, the guard's restore")
