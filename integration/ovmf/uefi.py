"""The UEFI values that the report lines carry as numbers: statuses, event
types, task priority levels."""

EFI_BUFFER_TOO_SMALL = 0x8000000000000005
EFI_NOT_FOUND = 0x800000000000000E

EVT_NOTIFY_SIGNAL = 0x00000200
EVT_TIMER = 0x80000000
TIMER_RELATIVE = 2  # SetTimer's type

TPL_APPLICATION = 4
TPL_CALLBACK = 8
TPL_NOTIFY = 16
