// The firmware's own PS/2 keyboard driver taken off its controller: it polls
// the i8042's status from a timer, so while it runs a driver's own 8042
// accesses cannot be told from its in QEMU's port trace. The console
// splitter's keyboard handle stays; only the PS/2 device below it goes.
//   ps2-keyboard disconnected 1 status 0x0
//   ps2-keyboard none
#pragma once

void DisconnectPs2Keyboard();
