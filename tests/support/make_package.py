#!/usr/bin/env python3
"""Makes update packages for the install tests: well-formed ones with Python's zipfile
and hostile ones that no ordinary writer would produce.

usage: make_package.py KIND OUT [OUTSIDE]
"""
import io
import os
import sys
import zipfile

SCRIPT = """#!/bin/sh
here=$(dirname "$0")
printf '%s\\n' "$1" "$2" > "$here/args.txt"
ls /proc/$$/fd > "$here/fds.txt"
sleep 1
echo done > "$here/done.txt"
"""


def script_info(name):
    info = zipfile.ZipInfo(name)
    info.external_attr = 0o100644 << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def symlink_info(name):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (0o120777 << 16)
    return info


def write(out, entries):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            if isinstance(name, zipfile.ZipInfo):
                archive.writestr(name, data)
            else:
                archive.writestr(name, data)


def main():
    kind, out = sys.argv[1], sys.argv[2]
    outside = sys.argv[3] if len(sys.argv) > 3 else "/nonexistent"
    if kind == "python":
        write(out, [("bin/", ""), (script_info("bin/setup.sh"), SCRIPT), ("data/", ""),
                    ("data/readme.txt", "hello")])
    elif kind == "streamed":
        # Written to a stream that cannot seek: sizes and CRCs follow the data.
        buffer = io.BytesIO()

        class Unseekable(io.RawIOBase):
            def writable(self):
                return True

            def write(self, data):
                return buffer.write(data)

        with zipfile.ZipFile(Unseekable(), "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr("setup.sh", SCRIPT)
            archive.writestr("payload.bin", os.urandom(200000))
        with open(out, "wb") as handle:
            handle.write(buffer.getvalue())
    elif kind == "ordered":
        entries = [("a/", ""), (script_info("a/setup.sh"), SCRIPT), ("data/", "")]
        entries += [("data/%d.txt" % i, "entry %d" % i) for i in range(40)]
        entries += [("z/", ""), (script_info("z/setup.sh"), SCRIPT)]
        write(out, entries)
    elif kind == "partial-name":
        # Carries the name an extractor might give its own partial file for the next entry.
        write(out, [("data/", ""), ("data/readme.txt.vaskor-partial", "carried"),
                    ("data/readme.txt", "hello"),
                    (script_info("setup.sh"), SCRIPT)])
    elif kind == "dotdot":
        write(out, [(script_info("setup.sh"), SCRIPT), ("../escape.txt", "escaped")])
    elif kind == "dotdot-inner":
        write(out, [("a/", ""), ("a/../../escape.txt", "escaped"), (script_info("setup.sh"), SCRIPT)])
    elif kind == "absolute":
        write(out, [(os.path.join(outside, "absolute.txt"), "escaped"), (script_info("setup.sh"), SCRIPT)])
    elif kind == "symlink-through":
        write(out, [(symlink_info("link"), outside), ("link/escape.txt", "escaped"),
                    (script_info("setup.sh"), SCRIPT)])
    elif kind == "symlink-entry":
        write(out, [(symlink_info("link"), outside), (script_info("setup.sh"), SCRIPT)])
    elif kind == "file-before-dir":
        write(out, [(script_info("bin/setup.sh"), SCRIPT), ("bin/", "")])
    elif kind == "size-mismatch":
        # The local header claims more data than the central directory does.
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
            archive.writestr(script_info("setup.sh"), SCRIPT)
            archive.writestr("payload.txt", "hello")
        data = bytearray(buffer.getvalue())
        header = data.find(b"PK\x03\x04", 1)
        data[header + 22 : header + 26] = (0x05000005).to_bytes(4, "little")
        with open(out, "wb") as handle:
            handle.write(bytes(data))
    elif kind == "encrypted":
        # Flagged as encrypted, in the local header and the central directory alike.
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr(script_info("setup.sh"), SCRIPT)
        data = bytearray(buffer.getvalue())
        for signature, flags in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
            data[data.find(signature) + flags] |= 1
        with open(out, "wb") as handle:
            handle.write(bytes(data))
    elif kind == "bzip2":
        with zipfile.ZipFile(out, "w", zipfile.ZIP_BZIP2) as archive:
            archive.writestr("setup.sh", SCRIPT)
    elif kind in ("truncated", "flipped"):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr(script_info("setup.sh"), SCRIPT)
            archive.writestr("payload.txt", "payload line\n" * 5000)
        data = bytearray(buffer.getvalue())
        if kind == "truncated":
            data = data[: len(data) * 2 // 3]
        else:
            # A byte in the middle of payload.txt's compressed data.
            start = data.find(b"payload.txt") + len("payload.txt")
            data[start + 40] ^= 0xFF
        with open(out, "wb") as handle:
            handle.write(bytes(data))
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
