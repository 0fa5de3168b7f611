"""Our FFS files and firmware images: the PI layouts, the checks every input
goes through, the volume walker, and the tools built on them (ffs, depex,
firmware_image, dist). Run the tools as modules from the project root:

    python3 -m packaging.firmware_image --list build/OvmfDispatch.fd
"""
