#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_standard_codec: one small message per file.

Run from anywhere; the files land in standard_codec_corpus/ beside this script.
"""

import os

SEEDS = {
    "null": "00",
    "true": "01",
    "false": "02",
    "int32": "03 05 00 00 00",
    "int64": "04 05 00 00 00 00 00 00 00",
    "double": "06 00 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f",
    "double_in_list": "0c 01 06 00 00 00 00 00 00 00 00 00 00 00 f0 3f",
    "string": "07 05 68 65 6c 6c 6f",
    "empty_string": "07 00",
    "tag5_string": "05 02 31 32",
    "size_254": "08 fe fe 00" + " 00" * 254,
    "size_65536_truncated": "08 ff 00 00 01 00 01 02 03",
    "byte_list": "08 03 01 02 ff",
    "int32_list": "09 02 00 00 01 00 00 00 ff ff ff ff",
    "int64_list": "0a 01 00 00 00 00 00 00 ff ff ff ff ff ff ff ff",
    "double_list": "0b 01 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f",
    "float_list": "0e 01 00 00 00 00 80 3f",
    "empty_list": "0c 00",
    "empty_map": "0d 00",
    "list_true_empty_int32_list": "0c 02 01 09 00",
    "map_ordered_keys": "0d 02 07 01 61 03 02 00 00 00 07 01 62 03 01 00 00 00",
    "map_int32_and_string_keys": "0d 02 03 01 00 00 00 02 07 01 61 01",
    "map_repeated_key": "0d 02 07 01 61 03 01 00 00 00 07 01 61 03 02 00 00 00",
    "unknown_tag": "0f",
    "nested_lists": "0c 01 0c 02 0d 01 07 01 6b 0b 00 00 0c 00",
    "box_custom": "0c 02 c8 c8 03 05 00 00 00 c9 0c 02 03 01 00 00 00 03 02 00 00 00",
    "huge_list_count": "0c ff ff ff ff ff 01 02",
}


def main():
    directory = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                             "standard_codec_corpus")
    os.makedirs(directory, exist_ok=True)
    for name, text in SEEDS.items():
        with open(os.path.join(directory, name), "wb") as seed:
            seed.write(bytes.fromhex(text))


if __name__ == "__main__":
    main()
