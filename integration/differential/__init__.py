"""The differential check of the simulator against OVMF: records, their
normalisation, the comparison and the intended differences."""
