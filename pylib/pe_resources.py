"""What a Windows program says of itself, read from its PE file's resource
section as Explorer reads it: the strings of its version resource, its
icons, and the names it imports. Standard library only.

    python3 -m pylib.pe_resources PROGRAM...

prints each program's version strings, its icon sizes and its DLLs.
"""

import struct
import sys

RT_ICON = 3
RT_VERSION = 16
RT_GROUP_ICON = 14
RESOURCE_DIRECTORY = 2
IMPORT_DIRECTORY = 1


class PeFile:
    """A PE file's sections and data directories, from its bytes."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not a PE file: no MZ header")
        header = struct.unpack_from("<I", data, 0x3C)[0]
        if data[header:header + 4] != b"PE\0\0":
            raise ValueError("not a PE file: no PE signature")
        sections, optional_size = struct.unpack_from("<2xH12xH", data, header + 4)
        optional = header + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        count = struct.unpack_from("<I", data, directories - 4)[0]
        self.directories = [struct.unpack_from("<II", data, directories + 8 * n)
                            for n in range(count)]
        self.sections = []
        table = optional + optional_size
        for n in range(sections):
            size, address, raw_size, raw = struct.unpack_from("<8xIIII", data, table + 40 * n)
            self.sections.append((address, max(size, raw_size), raw))

    def offset(self, address):
        """The file offset of the relative virtual ADDRESS."""
        for start, size, raw in self.sections:
            if start <= address < start + size:
                return raw + address - start
        raise ValueError(f"address {address:#x} is in no section")

    def directory(self, index):
        address, size = self.directories[index] if index < len(self.directories) else (0, 0)
        return (address, size) if address else None


def resources(data):
    """The resources of the PE file DATA, as {(type, name, language): bytes};
    types and names are numbers, or strings where the file names them."""
    pe = PeFile(data)
    found = {}
    where = pe.directory(RESOURCE_DIRECTORY)
    if where is None:
        return found
    base = pe.offset(where[0])

    def name_of(entry_name):
        if entry_name & 0x80000000:
            at = base + (entry_name & 0x7FFFFFFF)
            length = struct.unpack_from("<H", data, at)[0]
            return data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
        return entry_name

    def walk(at, path):
        named, numbered = struct.unpack_from("<12xHH", data, at)
        for n in range(named + numbered):
            entry_name, target = struct.unpack_from("<II", data, at + 16 + 8 * n)
            key = path + (name_of(entry_name),)
            if target & 0x80000000:
                walk(base + (target & 0x7FFFFFFF), key)
            else:
                address, size = struct.unpack_from("<II", data, base + target)
                start = pe.offset(address)
                found[key] = data[start:start + size]

    walk(base, ())
    return found


def _aligned(at):
    return (at + 3) & ~3


def _version_block(data, at):
    """One block of a version resource at AT: its key, its value's bytes, its
    children, and where the next block starts."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = _aligned(key_end + 2)
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[value_at:value_at + value_size]
    children = []
    child = _aligned(value_at + value_size)
    while child < end:
        block = _version_block(data, child)
        children.append(block)
        child = _aligned(block[3])
    return key, value, children, end


def version_strings(data):
    """The StringFileInfo strings of the PE file DATA, as {key: text}, from
    its first version resource; {} where it has none."""
    versions = sorted((key, value) for key, value in resources(data).items()
                      if key[0] == RT_VERSION)
    if not versions:
        return {}
    strings = {}
    _, _, children, _ = _version_block(versions[0][1], 0)
    for key, _, tables, _ in children:
        if key == "StringFileInfo":
            for _, _, entries, _ in tables:
                for name, value, _, _ in entries:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
    return strings


def icon_groups(data):
    """Each icon group of the PE file DATA, as a list of (width, height,
    bits per pixel, image bytes), in the group's order."""
    found = resources(data)
    images = {key[1]: value for key, value in found.items() if key[0] == RT_ICON}
    groups = []
    for key, value in sorted(((k, v) for k, v in found.items() if k[0] == RT_GROUP_ICON),
                             key=lambda item: str(item[0])):
        count = struct.unpack_from("<4xH", value)[0]
        group = []
        for n in range(count):
            width, height, _, _, _, bits, _, number = struct.unpack_from("<BBBBHHIH", value,
                                                                         6 + 14 * n)
            group.append((width or 256, height or 256, bits, images.get(number)))
        groups.append(group)
    return groups


def ico_images(data):
    """The images of the .ico file DATA, as icon_groups() gives a group's."""
    reserved, kind, count = struct.unpack_from("<HHH", data)
    if reserved != 0 or kind != 1:
        raise ValueError("not an .ico file")
    images = []
    for n in range(count):
        width, height, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data,
                                                                        6 + 16 * n)
        images.append((width or 256, height or 256, bits, data[offset:offset + size]))
    return images


def imports(data):
    """The names the PE file DATA imports, as {DLL: [function names]}."""
    pe = PeFile(data)
    found = {}
    where = pe.directory(IMPORT_DIRECTORY)
    if where is None:
        return found

    def text(address):
        at = pe.offset(address)
        return data[at:data.index(b"\0", at)].decode("ascii")

    at = pe.offset(where[0])
    while True:
        lookup, _, _, name, thunks = struct.unpack_from("<IIIII", data, at)
        if name == 0:
            return found
        functions = []
        entry = pe.offset(lookup or thunks)
        while True:
            thunk = struct.unpack_from("<I", data, entry)[0]
            if thunk == 0:
                break
            if not thunk & 0x80000000:
                functions.append(text(thunk + 2))
            entry += 4
        found[text(name)] = functions
        at += 20


def main(arguments):
    if not arguments:
        sys.exit(__doc__)
    for path in arguments:
        with open(path, "rb") as f:
            data = f.read()
        print(path)
        for key, value in sorted(version_strings(data).items()):
            print(f"  {key}: {value}")
        for group in icon_groups(data):
            print("  icon: " + ", ".join(f"{w}x{h} {b}-bit" for w, h, b, _ in group))
        print("  imports: " + ", ".join(sorted(imports(data))))


if __name__ == "__main__":
    main(sys.argv[1:])
