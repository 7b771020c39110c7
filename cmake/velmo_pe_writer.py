#!/usr/bin/env python3
"""Writes x86-64 DLL images byte by byte, with exactly the tables a test of
the drop's DLL reader (velmo_drop.py) needs: any number of sections, an export
table whose names lie anywhere in a block of bytes (overlapping, as long as
wanted, or ending the file), forwarded exports, bytes after the image.

    velmo_pe_writer.py OUTPUT --sections N --names N [--prefix TEXT]

writes a DLL of N sections (the export table in the last one, at the highest
address) exporting the N names TEXT00000, TEXT00001, ...

The images hold no code and are never loaded: they are what a crafted or an
unusual DLL shows the reader.
"""

import argparse
import struct
import sys

FILE_ALIGNMENT = 0x200
SECTION_ALIGNMENT = 0x1000


def _align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def make_dll(names=None, blob=None, name_offsets=None, forwards=None,
             ordinals=None, addresses=None, sections=1,
             export_section_first=False, pad_to=None):
    """The bytes of a DLL exporting names.

    names: the export names (bytes), laid out one after another, each with
    its terminator; or blob and name_offsets: a block of bytes and where in it
    each name starts (names may then overlap, or lack a terminator).
    forwards: {name index: b"library.function"}, exports forwarded elsewhere.
    ordinals: {name index: index in the address table}, where a name's entry
    is not its own index.
    addresses: {function index: offset from the export directory}, where a
    function's address is not the function's own bytes (before the
    directory) or its forwarder's text.
    sections: how many sections; all but the last are empty, and the last
    holds the export table, with the block of names at its end, so that the
    block's last byte is the image's last byte.
    export_section_first: the export table's section comes first in the
    section table, though last in memory.
    pad_to: the file's length, with zero bytes after the image.
    """
    if names is not None:
        blob = b"".join(name + b"\0" for name in names)
        name_offsets = []
        offset = 0
        for name in names:
            name_offsets.append(offset)
            offset += len(name) + 1
    blob = blob or b""
    name_offsets = name_offsets or []
    forwards = forwards or {}
    ordinals = ordinals or {}
    addresses = addresses or {}
    count = len(name_offsets)

    section_table = 0x40 + 4 + 20 + 240
    raw_pointer = _align(section_table + 40 * sections, FILE_ALIGNMENT)
    base = SECTION_ALIGNMENT * sections  # the last section's address

    # The bytes the exported functions point to, then the export table:
    # directory, addresses, name pointers, ordinals, the forwarders' texts and
    # the block of names, all within the directory's range, as linkers lay it
    # out.
    directory_at = 16
    functions_at = directory_at + 40
    names_at = functions_at + 4 * count
    ordinals_at = names_at + 4 * count
    forwards_at = _align(ordinals_at + 2 * count, 4)
    forward_texts = b""
    forward_offsets = {}
    for index, text in sorted(forwards.items()):
        forward_offsets[index] = forwards_at + len(forward_texts)
        forward_texts += text + b"\0"
    blob_at = forwards_at + len(forward_texts)

    content = bytearray(blob_at + len(blob))
    content[0] = 0xC3  # ret
    struct.pack_into("<IIHHIIIIIII", content, directory_at, 0, 0, 0, 0,
                     base + blob_at, 1, count, count, base + functions_at,
                     base + names_at, base + ordinals_at)
    for i in range(count):
        address = base + forward_offsets.get(i, 0)
        if i in addresses:
            address = base + directory_at + addresses[i]
        struct.pack_into("<I", content, functions_at + 4 * i, address)
        struct.pack_into("<I", content, names_at + 4 * i,
                         base + blob_at + name_offsets[i])
        struct.pack_into("<H", content, ordinals_at + 2 * i,
                         ordinals.get(i, i))
    content[forwards_at:blob_at] = forward_texts
    content[blob_at:] = blob

    image_size = base + _align(len(content), SECTION_ALIGNMENT)
    data = bytearray(raw_pointer)
    # DOS header: "MZ" and where the PE header starts.
    data[0:2] = b"MZ"
    struct.pack_into("<I", data, 0x3C, 0x40)
    data[0x40:0x44] = b"PE\0\0"
    # COFF header: x86-64, the sections, the optional header's size, an
    # executable, large-address-aware DLL.
    struct.pack_into("<HHIIIHH", data, 0x44, 0x8664, sections, 0, 0, 0, 240,
                     0x2022)
    optional = 0x58
    struct.pack_into("<HBBIIIII", data, optional, 0x20B, 14, 0, 0, 0, 0, 0,
                     0)
    struct.pack_into("<QIIHHHHHHIIIIHHQQQQII", data, optional + 24,
                     0x180000000, SECTION_ALIGNMENT, FILE_ALIGNMENT, 6, 0, 0,
                     0, 6, 0, 0, image_size, raw_pointer, 0, 3, 0x160,
                     0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    # Data directory 0: the export table.
    struct.pack_into("<II", data, optional + 112, base + directory_at,
                     len(content) - directory_at)
    for i in range(sections):
        entry = section_table + 40 * (
            (i + 1) % sections if export_section_first else i)
        if i + 1 < sections:
            struct.pack_into("<8sIIIIIIHHI", data, entry, b".empty",
                             SECTION_ALIGNMENT, SECTION_ALIGNMENT * (i + 1), 0,
                             0, 0, 0, 0, 0, 0xC0000080)
        else:
            struct.pack_into("<8sIIIIIIHHI", data, entry, b".edata",
                             len(content), base, len(content), raw_pointer, 0,
                             0, 0, 0, 0x40000040)
    data += content
    if pad_to is not None:
        if pad_to < len(data):
            raise ValueError("the image takes %d bytes, more than %d" %
                             (len(data), pad_to))
        data += bytes(pad_to - len(data))
    return bytes(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--sections", type=int, default=1)
    parser.add_argument("--names", type=int, default=0)
    parser.add_argument("--prefix", default="Export")
    args = parser.parse_args()
    if not 1 <= args.sections <= 65535:
        parser.error("--sections must be 1 to 65535")
    names = [("%s%05d" % (args.prefix, i)).encode() for i in range(args.names)]
    with open(args.output, "wb") as f:
        f.write(make_dll(names=names, sections=args.sections))
    return 0


if __name__ == "__main__":
    sys.exit(main())
