"""Boots the driver images in OVMF under QEMU and judges what they did."""
