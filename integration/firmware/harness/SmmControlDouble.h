// A double of the SMM Control2 protocol: a software SMI is only reported,
// with the bytes behind the command and data pointers:
//   smm Trigger command 0xA5 data 0x1 periodic 0 interval 0 tpl 8
#pragma once

// Reports first whether the firmware has an SMM Control2 protocol of its own.
void InstallSmmControlDouble();
