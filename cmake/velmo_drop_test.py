#!/usr/bin/env python3
"""Tests of velmo_drop.py's DLL reader.

    velmo_drop_test.py OBJDUMP DLL...

The tables read from each DLL given agree with what binutils' objdump reads
from it, and no bytes (truncated or mutated DLLs) make the reader fail other
than with its own error.
"""

import os
import random
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmo_drop  # noqa: E402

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
                    image.exports()
                    image.imports()
                except velmo_drop.PeError:
                    pass


if __name__ == "__main__":
    OBJDUMP = sys.argv[1]
    DLLS = sys.argv[2:]
    if not DLLS:
        sys.exit("usage: velmo_drop_test.py OBJDUMP DLL...")
    unittest.main(argv=sys.argv[:1])
