"""The OVMF half of the test world, on the host side: the QEMU runner and
its scenarios (ovmf/), the boot's timeline pictures (pictures/), the
drivers' facts (facts.py) and the main job's report (demo.py). Run its
programs as modules from the project root:

    python3 -m integration.qemu_run --build build --list
    python3 -m integration.demo --build build
"""
