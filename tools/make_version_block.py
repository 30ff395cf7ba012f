#!/usr/bin/env python3
"""Writes the module's version block (VS_VERSIONINFO) as a binary resource.

The resource compilers store an empty string value with a length of 1 (its terminator);
the file-property displays expect the four empty keys with a value of length 0, so the
block is laid out here. The version comes from the project's version in the top-level
CMakeLists.txt, the one the setup program is named after. Usage: make_version_block.py OUT.bin 1.0.3.0
"""
import struct
import sys



def string_values(version):
    text = ", ".join(str(part) for part in version)
    return [  # in this order
        ("Comments", ""),
        ("CompanyName", " "),
        ("FileDescription", "Sufima (ShellExtension DLL)"),
        ("FileVersion", text),
        ("InternalName", "sufima"),
        ("LegalCopyright", "Copyright (C) 2026 Pimoku"),
        ("LegalTrademarks", ""),
        ("OriginalFilename", "sufima.exe"),
        ("PrivateBuild", ""),
        ("ProductName", "Sufima (ShellExtension DLL)"),
        ("ProductVersion", text),
        ("SpecialBuild", ""),
    ]
LANGUAGE, CODE_PAGE = 0x0411, 0x04B0


def pad(data):
    return data + b"\0" * (-len(data) % 4)


def node(key, value=b"", value_length=0, text=True, children=()):
    body = pad(struct.pack("<HHH", 0, 0, 0) + (key + "\0").encode("utf-16-le"))
    body += value
    for child in children:
        body = pad(body) + child
    return struct.pack("<HHH", len(body), value_length, 1 if text else 0) + body[6:]


def text_node(key, value):
    if not value:
        return node(key)
    encoded = (value + "\0").encode("utf-16-le")
    return node(key, encoded, len(value) + 1)


def version_words(version):
    return (version[0] << 16 | version[1], version[2] << 16 | version[3])


def fixed_info(version):
    file_ms, file_ls = version_words(version)
    product_ms, product_ls = version_words(version)
    return struct.pack(
        "<13I",
        0xFEEF04BD, 0x00010000,  # signature, structure version
        file_ms, file_ls, product_ms, product_ls,
        0x3F, 0,                  # flags mask, flags
        0x40004,                  # VOS_NT_WINDOWS32
        2, 0,                     # VFT_DLL, no subtype
        0, 0,                     # no date
    )


def version_block(version):
    table = node("%04x%04x" % (LANGUAGE, CODE_PAGE), children=[text_node(k, v) for k, v in string_values(version)])
    strings = node("StringFileInfo", children=[table])
    translation = node("Translation", struct.pack("<HH", LANGUAGE, CODE_PAGE), 4, text=False)
    variables = node("VarFileInfo", children=[translation])
    fixed = fixed_info(version)
    return node("VS_VERSION_INFO", fixed, len(fixed), text=False, children=[strings, variables])


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_version_block.py OUT.bin MAJOR.MINOR.PATCH.TWEAK")
    parts = sys.argv[2].split(".")
    if len(parts) != 4 or not all(part.isdigit() and int(part) < 65536 for part in parts):
        sys.exit("make_version_block.py: the version must have four numbers below 65536, not " + sys.argv[2])
    with open(sys.argv[1], "wb") as out:
        out.write(version_block(tuple(int(part) for part in parts)))


if __name__ == "__main__":
    main()
