#!/usr/bin/env python3
"""Writes a Windows shell link (MS-SHLLINK) whose target is a local path, as Windows and wine read it.

Usage: make_shortcut.py LINK TARGET [WORKING_DIR]
TARGET and WORKING_DIR are Windows paths (Z:\\tmp\\bs5_.exe under wine for /tmp/bs5_.exe).
"""
import struct
import sys

LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")
HAS_LINK_INFO, HAS_WORKING_DIR, IS_UNICODE = 0x02, 0x10, 0x80
VOLUME_ID_AND_LOCAL_BASE_PATH = 0x01
DRIVE_FIXED = 3
SW_SHOWNORMAL = 1


def link_info(target):
    # The header with the Unicode offsets (0x24), so a reader takes the path whole whatever its code page.
    header_size = 0x24
    volume_id = struct.pack("<IIII", 0x11, DRIVE_FIXED, 0, 0x10) + b"\0"
    ansi = target.encode("ascii", "replace") + b"\0"
    suffix = b"\0"
    unicode_path = (target + "\0").encode("utf-16-le")
    unicode_suffix = "\0".encode("utf-16-le")
    volume_at = header_size
    path_at = volume_at + len(volume_id)
    suffix_at = path_at + len(ansi)
    unicode_path_at = suffix_at + len(suffix)
    unicode_suffix_at = unicode_path_at + len(unicode_path)
    size = unicode_suffix_at + len(unicode_suffix)
    header = struct.pack("<IIIIIIIII", size, header_size, VOLUME_ID_AND_LOCAL_BASE_PATH, volume_at, path_at, 0,
                         suffix_at, unicode_path_at, unicode_suffix_at)
    return header + volume_id + ansi + suffix + unicode_path + unicode_suffix


def string_data(text):
    return struct.pack("<H", len(text.encode("utf-16-le")) // 2) + text.encode("utf-16-le")


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    link, target = sys.argv[1], sys.argv[2]
    working_dir = sys.argv[3] if len(sys.argv) == 4 else None
    flags = HAS_LINK_INFO | IS_UNICODE | (HAS_WORKING_DIR if working_dir else 0)
    header = struct.pack("<I16sIIQQQIiIHHII", 0x4C, LINK_CLSID, flags, 0x20, 0, 0, 0, 0, 0, SW_SHOWNORMAL, 0, 0, 0, 0)
    body = link_info(target) + (string_data(working_dir) if working_dir else b"")
    # An empty extra data block (its terminal block) ends the link.
    with open(link, "wb") as out:
        out.write(header + body + struct.pack("<I", 0))


if __name__ == "__main__":
    main()
