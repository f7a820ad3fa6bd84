#!/usr/bin/env python3
"""Checks the file that ships: Tessary.exe holds no simulator (no code, no texts, no type
names) and not the simulated device's RSA key, and a Release build carries no debug sections.

    check-shipped.py PROGRAM TEST_KEY_HEADER OBJDUMP BUILD_TYPE
"""
import re
import subprocess
import sys


def key_forms(header):
    """The simulated device's modulus as the program could hold it: its hex text either case,
    and its bytes in both orders."""
    text = open(header).read()
    match = re.search(r"kTestModulus\s*=\s*((?:\s*\"[0-9a-fA-F]+\")+)", text)
    if not match:
        sys.exit(f"no kTestModulus in {header}")
    modulus = "".join(re.findall(r"\"([0-9a-fA-F]+)\"", match.group(1)))
    raw = bytes.fromhex(modulus)
    # Any 16 bytes of it are enough to tell.
    return [("modulus text", modulus.lower()[:32].encode()),
            ("modulus text", modulus.upper()[:32].encode()),
            ("modulus bytes", raw[:16]),
            ("modulus bytes reversed", raw[::-1][:16])]


# Texts and names only the simulator has: its folder's files, its settings, and the type
# names of its namespaces (as RTTI and symbols spell them).
SIMULATOR_MARKS = [
    ("simulator namespace", b"9simulator"),
    ("simulated seam namespace", b"9simulated"),
    ("transcript file", b"transcript.log"),
    ("bus file", b"bus.ini"),
    ("device configuration file", b"device.ini"),
    ("Wine drive record", b"drive.ini"),
    ("fault rules", b"faults.ini"),
]


def debug_sections(objdump, program):
    listing = subprocess.run([objdump, "-h", program], check=True, capture_output=True,
                             text=True).stdout
    return re.findall(r"^\s*\d+\s+(\.debug\S*)", listing, re.MULTILINE)


def main():
    program, header, objdump, build_type = sys.argv[1:5]
    content = open(program, "rb").read()
    failures = [f"{what} ({mark!r}) is in {program}"
                for what, mark in key_forms(header) + SIMULATOR_MARKS if mark in content]
    if build_type == "Release":
        failures += [f"debug section {name} in {program}"
                     for name in debug_sections(objdump, program)]
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
