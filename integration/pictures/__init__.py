"""The boot as a timeline picture: one builder of its events (events.py),
its two readers (from_ovmf.py, from_simulator.py) and the SVG writer."""
