"""What an ELF file's header says of the machine it is for, read from its
bytes rather than by a tool that might be missing or differ."""

import sys


def elf_identity(program):
    """The ELF header's word size in bits, byte order ("little" or "big") and
    e_machine."""
    with open(program, "rb") as f:
        header = f.read(20)
    if header[:4] != b"\x7fELF":
        sys.exit(f"{program} is not an ELF file")
    bits = {1: 32, 2: 64}[header[4]]
    order = {1: "little", 2: "big"}[header[5]]
    return bits, order, int.from_bytes(header[18:20], order)
