#!/usr/bin/env python3
"""Checks every include of ours against README.md's layer table.

    check-layers.py SOURCE_DIR

Each C++ file of a top folder of the table may include, of our folders, its
own and those its row names; test code (a *_test.cc or *_test.h file, a
benchmark, a file in a testing/ or fuzz/ folder or in host/end_to_end/) may
also include testing/ and stand_in/. Prints every include that breaks the
rule and exits 1 when there is one.
"""

import os
import re
import sys

TABLE_HEADER = re.compile(r"^\| layer \| may use \|")
ROW = re.compile(r"^\| `([a-z_]+)/` \| (.*) \|$")
FOLDER = re.compile(r"`([a-z_]+)/`")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.MULTILINE)
TEST_ONLY = {"testing", "stand_in"}


def read_rules(readme):
    rules = {}
    in_table = False
    with open(readme, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if TABLE_HEADER.match(line):
                in_table = True
            elif in_table and not line.startswith("|"):
                break
            elif in_table:
                match = ROW.match(line)
                if match:
                    rules[match.group(1)] = set(FOLDER.findall(match.group(2)))
    return rules


def is_test_code(relative):
    parts = relative.split("/")
    name = parts[-1]
    return (re.search(r"_test\.(cc|h)$", name) is not None or
            name.endswith("_benchmark.cc") or
            "testing" in parts[1:-1] or "fuzz" in parts[1:-1] or
            relative.startswith("host/end_to_end/"))


def offences(source_dir, rules):
    found = []
    for layer, uses in sorted(rules.items()):
        for root, dirs, files in os.walk(os.path.join(source_dir, layer)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith((".cc", ".h")):
                    continue
                path = os.path.join(root, name)
                relative = os.path.relpath(path, source_dir)
                may = {layer} | uses
                if is_test_code(relative):
                    may |= TEST_ONLY
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    used = match.group(1)
                    if used in rules and used not in may:
                        line = text.count("\n", 0, match.start()) + 1
                        found.append("%s:%d: %s/ may not include %s/" % (
                            relative, line, layer, used))
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source_dir = sys.argv[1]
    rules = read_rules(os.path.join(source_dir, "README.md"))
    if len(rules) < 7:
        print("README.md's layer table names %d folders: %s" % (
            len(rules), sorted(rules)), file=sys.stderr)
        return 2
    found = offences(source_dir, rules)
    for offence in found:
        print(offence)
    if found:
        print("%d include(s) break the layer rules of README.md" % len(found))
        return 1
    print("OK: every include of %s follows README.md's layer table" %
          ", ".join(sorted(rules)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
