#!/usr/bin/env python3
"""Tests of velmo_drop.py's DLL reader.

    velmo_drop_test.py OBJDUMP DLL...

The tables read from each DLL given agree with what binutils' objdump reads
from it, and no bytes (truncated or mutated DLLs) make the reader fail other
than with its own error. DLLs written byte by byte (velmo_pe_writer.py) hold
the reader to its bounds: names read to their terminator wherever it lies in
the file, the names together within the file's bytes, at most 65,535 export
names, and a crafted table answered in a bounded time.
"""

import os
import random
import re
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmo_drop  # noqa: E402
import velmo_pe_writer  # noqa: E402

OBJDUMP = None
DLLS = []


def objdump_tables(path):
    """(exports, {library: names}) as objdump -p prints them."""
    text = subprocess.run([OBJDUMP, "-p", path], check=True,
                          stdout=subprocess.PIPE, text=True).stdout
    exports = set()
    imports = {}
    section = None
    library = None
    for line in text.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            section = "exports"
            continue
        if line.startswith(("The Import Tables", "The Delay Import Tables")):
            section = "imports"
            continue
        if not line.strip() and section == "exports":
            section = None
            continue
        if section == "exports":
            match = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
            if match:
                exports.add(match.group(1))
        elif section == "imports":
            match = re.match(r"\s*DLL Name: (\S+)", line)
            if match:
                library = imports.setdefault(match.group(1).lower(), set())
                continue
            match = re.match(r"\s*[0-9a-f]+\s+\d+\s+([A-Za-z_]\w*)\s*$", line)
            if match and library is not None:
                library.add(match.group(1))
            if line.startswith("The Function Table") or (
                    line.startswith("There is") and "import" not in line):
                section = None
    return exports, imports


class ReaderTest(unittest.TestCase):

    def test_tables_agree_with_objdump(self):
        for path in DLLS:
            with self.subTest(dll=os.path.basename(path)):
                image = velmo_drop.read_image(path)
                self.assertEqual(image.machine, velmo_drop.X86_64)
                self.assertTrue(image.is_dll)
                exports, imports = objdump_tables(path)
                self.assertTrue(exports, "objdump found no exports")
                self.assertEqual(image.exports(), exports)
                self.assertEqual(image.imports(), imports)

    def test_any_bytes_give_tables_or_the_readers_error(self):
        generator = random.Random(20261217)
        # The smallest DLL given and the largest.
        sizes = sorted((os.path.getsize(path), path) for path in DLLS)
        for _, path in (sizes[0], sizes[-1]):
            with open(path, "rb") as f:
                original = f.read()
            inputs = [original[:length] for length in
                      range(0, len(original), max(61, len(original) // 300))]
            for _ in range(2000 if len(original) < 65536 else 200):
                data = bytearray(original)
                for _ in range(generator.randint(1, 8)):
                    # Mostly the headers and tables, where a change matters.
                    limit = 1024 if generator.random() < 0.5 else len(data)
                    data[generator.randrange(limit)] = generator.randrange(256)
                inputs.append(bytes(data))
            for data in inputs:
                try:
                    image = velmo_drop.PeImage(data)
                    for name in sorted(image.exports())[:8]:
                        image.forwarder(name)
                    image.imports()
                except velmo_drop.PeError:
                    pass


def read(data):
    """The export names of the image, or the reader's error as text."""
    try:
        return velmo_drop.PeImage(data).exports()
    except velmo_drop.PeError as error:
        return "refused: %s" % error


class BoundsTest(unittest.TestCase):

    def test_an_address_is_found_in_the_section_that_holds_it(self):
        # Two empty sections (no bytes in the file) at 0x1000 and 0x2000, the
        # export table's at 0x3000, listed last or first.
        for first in (False, True):
            with self.subTest(export_section_first=first):
                data = velmo_pe_writer.make_dll(names=[b"A"], sections=3,
                                                export_section_first=first)
                image = velmo_drop.PeImage(data)
                self.assertEqual(image.exports(), {"A"})
                start = 3 * velmo_pe_writer.SECTION_ALIGNMENT
                end = start + len(data) - velmo_pe_writer.FILE_ALIGNMENT
                file_end = len(data)
                for rva, expected in (
                        (0x0FFF, "address 0xfff lies in no section"),
                        (0x1000, "address 0x1000 has no bytes in the file"),
                        (0x2FFF, "address 0x2fff has no bytes in the file"),
                        (start, velmo_pe_writer.FILE_ALIGNMENT),
                        (end - 1, file_end - 1),
                        (end, "address 0x%x lies in no section" % end)):
                    try:
                        found = image._offset(rva)
                    except velmo_drop.PeError as error:
                        found = str(error)
                    self.assertEqual(found, expected, "address 0x%x" % rva)

    def test_a_section_table_read_to_its_last_entrys_fields(self):
        # Of each entry the reader takes the sizes, address and file offset,
        # which end 16 bytes before the entry.
        data = velmo_pe_writer.make_dll(names=[b"A"], sections=3)
        needed = 0x40 + 4 + 20 + 240 + 40 * 3 - 16
        velmo_drop.PeImage(data[:needed])
        with self.assertRaisesRegex(velmo_drop.PeError, "^truncated$"):
            velmo_drop.PeImage(data[:needed - 1])

    def test_a_forwarder_is_an_address_within_the_export_directory(self):
        # The directory of two exports, forwarded or not, and the address of
        # the second moved to the edges of its range.
        names = [b"Own", b"Moved"]
        size = len(velmo_pe_writer.make_dll(names=names, forwards={0: b"x.Y"},
                                            sections=1)) - (
            velmo_pe_writer.FILE_ALIGNMENT + 16)
        for offset, forwarded in ((0, True), (size - 1, True), (size, False),
                                  (-1, False)):
            with self.subTest(offset=offset):
                image = velmo_drop.PeImage(velmo_pe_writer.make_dll(
                    names=names, forwards={0: b"x.Y"},
                    addresses={1: offset}))
                self.assertEqual(image.forwarder("Own"), "x.Y")
                self.assertEqual(image.forwarder("Moved") is not None,
                                 forwarded)
                self.assertIsNone(image.forwarder("Absent"))

    def test_a_names_ordinal_indexes_the_address_table(self):
        for ordinal, accepted in ((1, True), (2, False)):
            with self.subTest(ordinal=ordinal):
                image = velmo_drop.PeImage(velmo_pe_writer.make_dll(
                    names=[b"A", b"B"], forwards={1: b"x.Y"},
                    ordinals={0: ordinal}))
                if accepted:
                    self.assertEqual(image.forwarder("A"), "x.Y")
                else:
                    with self.assertRaisesRegex(
                            velmo_drop.PeError,
                            "^export A has ordinal index 2 of 2 functions$"):
                        image.forwarder("A")

    def test_a_name_is_read_to_its_terminator_wherever_it_lies(self):
        # The block of names ends the file: a name's terminator is the file's
        # last byte.
        for length in (1, 4095, 4096, 4097, 70000):
            with self.subTest(length=length):
                name = b"N" * length
                data = velmo_pe_writer.make_dll(names=[name])
                self.assertEqual(data[-1:], b"\0")
                self.assertEqual(read(data), {name.decode()})
                self.assertRegex(read(data[:-1]),
                                 r"^refused: unterminated name at 0x")

    def test_the_names_together_take_at_most_the_files_bytes(self):
        # Names that overlap in one block: each starts a byte after the one
        # before and ends at the block's one terminator.
        length, count = 1000, 100
        offsets = list(range(count))
        taken = sum(length - offset + 1 for offset in offsets)
        for size, accepted in ((taken, True), (taken - 1, False)):
            with self.subTest(file_size=size):
                data = velmo_pe_writer.make_dll(
                    blob=b"A" * length + b"\0", name_offsets=offsets,
                    pad_to=size)
                if accepted:
                    self.assertEqual(len(read(data)), count)
                else:
                    self.assertEqual(read(data), "refused: the names together "
                                     "take more bytes than the file holds: "
                                     "they overlap")

    def test_at_most_65535_export_names(self):
        for count, accepted in ((65535, True), (65536, False)):
            with self.subTest(count=count):
                data = velmo_pe_writer.make_dll(
                    names=[b"E%05d" % i for i in range(count)])
                if accepted:
                    self.assertEqual(len(read(data)), count)
                else:
                    self.assertEqual(read(data), "refused: 65536 export names, "
                                     "more than the 65535 a DLL can export")

    def test_crafted_tables_are_answered_in_bounded_time(self):
        # The most sections a header can declare, the export table in the
        # last: each name's address is looked up among all of them.
        most_names = [b"E%05d" % i for i in range(velmo_drop.MOST_EXPORT_NAMES)]
        overlapping = list(range(velmo_drop.MOST_EXPORT_NAMES))
        cases = (
            ("65535 sections, 65535 names", dict(names=most_names), 65535),
            ("65535 sections, 65535 overlapping names of 1 MB",
             dict(blob=b"A" * (1 << 20) + b"\0", name_offsets=overlapping),
             None),
        )
        # Far above what they take (well under a second each), far below
        # what a walk of every section for every name takes (an hour).
        limit_seconds = 20

        def too_long(signal_number, frame):
            raise TimeoutError("more than %d s of processor time" %
                               limit_seconds)

        for name, arguments, names in cases:
            with self.subTest(name):
                data = velmo_pe_writer.make_dll(sections=65535, **arguments)
                previous = signal.signal(signal.SIGPROF, too_long)
                signal.setitimer(signal.ITIMER_PROF, limit_seconds)
                try:
                    result = read(data)
                finally:
                    signal.setitimer(signal.ITIMER_PROF, 0)
                    signal.signal(signal.SIGPROF, previous)
                if names is None:
                    self.assertIsInstance(result, str)
                else:
                    self.assertEqual(len(result), names)


if __name__ == "__main__":
    OBJDUMP = sys.argv[1]
    DLLS = sys.argv[2:]
    if not DLLS:
        sys.exit("usage: velmo_drop_test.py OBJDUMP DLL...")
    unittest.main(argv=sys.argv[:1])
