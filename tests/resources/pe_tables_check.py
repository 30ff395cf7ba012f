#!/usr/bin/env python3
"""Checks a built sufima.dll (or sufima_command.dll) from Linux, with no Windows loader: its machine,
exactly the two exports by name, imports of system DLLs only and none delay-loaded, no imported
function that takes a va_list, resources identical to another architecture's build (types, names,
languages and bytes) and the version block's numbers.
Usage: pe_tables_check.py DLL MACHINE REFERENCE_DLL VERSION"""
import re
import struct
import sys

ALLOWED_IMPORTS = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "SHELL32.DLL", "ADVAPI32.DLL", "OLE32.DLL",
                   "MSVCRT.DLL"}
RT_VERSION = 16
# The system's formatters that take a va_list: Debian's arm64 Wine reads one with Linux's layout, not
# ARM64 Windows', so the module formats with its own (FormatText). vfprintf stays: only mingw-w64's
# report of a failed pseudo-relocation calls it, and lld writes the ARM64 DLL none to apply.
VA_LIST_IMPORT = re.compile(r"^_*v[a-z]*(printf|scanf)(_[a-z]+)?$|^wvsprintf[AW]$|^__stdio_common_v", re.IGNORECASE)
ALLOWED_VA_LIST_IMPORTS = {"vfprintf"}


class Image:
    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.data = f.read()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path}: not a PE image")
        self.machine, sections, _, _, _, optional_size = struct.unpack_from("<HHIIIH", self.data, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", self.data, optional)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        count = struct.unpack_from("<I", self.data, directories - 4)[0]
        self.directories = [struct.unpack_from("<II", self.data, directories + 8 * i) for i in range(count)]
        table = optional + optional_size
        self.sections = []
        for i in range(sections):
            size, rva, raw_size, raw = struct.unpack_from("<IIII", self.data, table + 40 * i + 8)
            self.sections.append((rva, max(size, raw_size), raw))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"{self.path}: RVA {rva:#x} lies in no section")

    def u32(self, rva):
        return struct.unpack_from("<I", self.data, self.offset(rva))[0]

    def text(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def exports(self):
        rva, _ = self.directories[0]
        if rva == 0:
            return 0, set()
        functions, names, _, name_table = struct.unpack_from("<IIII", self.data, self.offset(rva) + 20)
        return functions, {self.text(self.u32(name_table + 4 * i)) for i in range(names)}

    def imports(self):
        return set(self.imported_functions())

    def imported_functions(self):
        """{DLL name in capitals: names of the functions imported by name}"""
        rva, _ = self.directories[1]
        wide = self.machine in (0x8664, 0xAA64)
        thunk_size, by_ordinal = (8, 1 << 63) if wide else (4, 1 << 31)
        found = {}
        while rva and self.u32(rva + 12) != 0:
            names = found.setdefault(self.text(self.u32(rva + 12)).upper(), set())
            thunk = self.u32(rva) or self.u32(rva + 16)
            while True:
                entry = struct.unpack_from("<Q" if wide else "<I", self.data, self.offset(thunk))[0]
                if entry == 0:
                    break
                if not entry & by_ordinal:
                    names.add(self.text((entry & 0x7FFFFFFF) + 2))
                thunk += thunk_size
            rva += 20
        return found

    def resources(self):
        """{(type, name, language): bytes}; names that are strings come back as str."""
        base, _ = self.directories[2]
        found = {}

        def walk(rva, path):
            start = self.offset(rva)
            named, numbered = struct.unpack_from("<HH", self.data, start + 12)
            for i in range(named + numbered):
                key, target = struct.unpack_from("<II", self.data, start + 16 + 8 * i)
                if key & 0x80000000:
                    at = self.offset(base + (key & 0x7FFFFFFF))
                    length = struct.unpack_from("<H", self.data, at)[0]
                    key = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
                if target & 0x80000000:
                    walk(base + (target & 0x7FFFFFFF), path + (key,))
                else:
                    data_rva, size = struct.unpack_from("<II", self.data, self.offset(base + target))
                    found[path + (key,)] = self.data[self.offset(data_rva):self.offset(data_rva) + size]

        if base:
            walk(base, ())
        return found


def check(dll, machine, reference, version):
    faults = []
    image, other = Image(dll), Image(reference)
    if image.machine != machine:
        faults.append(f"machine {image.machine:#06x}, expected {machine:#06x}")
    functions, names = image.exports()
    if functions != 2 or names != {"DllCanUnloadNow", "DllGetClassObject"}:
        faults.append(f"exports {functions} functions named {sorted(names)}")
    for name in sorted(image.imports() - ALLOWED_IMPORTS):
        faults.append(f"imports {name}, which is not a system library every Windows has")
    for library, functions in sorted(image.imported_functions().items()):
        for function in sorted(functions):
            if VA_LIST_IMPORT.match(function) and function not in ALLOWED_VA_LIST_IMPORTS:
                faults.append(f"imports {function} from {library}, which takes a va_list")
    if "KERNEL32.DLL" not in image.imports():
        faults.append("does not import KERNEL32.DLL")
    if len(image.directories) > 13 and image.directories[13][0] != 0:
        faults.append("has delay-loaded imports")
    mine, theirs = image.resources(), other.resources()
    if not mine:
        faults.append("has no resources")
    for key in sorted(set(mine) | set(theirs), key=str):
        if key not in mine:
            faults.append(f"lacks resource {key} of {reference}")
        elif key not in theirs:
            faults.append(f"has resource {key} that {reference} lacks")
        elif mine[key] != theirs[key]:
            faults.append(f"resource {key} differs from {reference}'s")
    blocks = [value for key, value in mine.items() if key[0] == RT_VERSION]
    expected = [int(part) for part in version.split(".")]
    if len(blocks) != 1:
        faults.append(f"{len(blocks)} version blocks")
    else:
        fixed = blocks[0].find(struct.pack("<I", 0xFEEF04BD))
        file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", blocks[0], fixed + 8)
        for what, ms, ls in (("file", file_ms, file_ls), ("product", product_ms, product_ls)):
            found = [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]
            if fixed < 0 or found != expected:
                faults.append(f"{what} version {found}, expected {expected}")
    return faults


def main():
    dll, machine, reference, version = sys.argv[1], int(sys.argv[2], 0), sys.argv[3], sys.argv[4]
    faults = check(dll, machine, reference, version)
    for fault in faults:
        print(f"{dll}: {fault}")
    if not faults:
        print(f"{dll}: machine {machine:#06x}, two exports, system imports, no va_list import, resources as "
              f"{reference}, version {version}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
