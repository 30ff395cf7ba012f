#!/usr/bin/env python3
"""Checks a sparse package of Windows 11's first menu as the platform reads it, from Linux: the
manifest's identity (the Publisher is the signing certificate's subject), its external content, the
command's class and verb for files, and the files it names: exactly those that the setup program puts into
the package's own folder, as paths within it; the block map's sizes, local header sizes and SHA-256 of every
64 KiB block against the archive's own entries; [Content_Types].xml compressed and every entry's CRC
sound. With --packer, the same checks of the block map on a package that tools/make_package.py makes
of files of several blocks.
Usage: sparse_package_check.py MSIX ARCH VERSION PUBLISHER SOURCE_DIR
       sparse_package_check.py --packer SOURCE_DIR"""
import base64
import hashlib
import io
import os
import re
import struct
import sys
import zipfile
import xml.etree.ElementTree as ElementTree

BLOCK = 64 * 1024
FOUNDATION = "{http://schemas.microsoft.com/appx/manifest/foundation/windows10}"
UAP10 = "{http://schemas.microsoft.com/appx/manifest/uap/windows10/10}"
DESKTOP4 = "{http://schemas.microsoft.com/appx/manifest/desktop/windows10/4}"
DESKTOP5 = "{http://schemas.microsoft.com/appx/manifest/desktop/windows10/5}"
COM = "{http://schemas.microsoft.com/appx/manifest/com/windows10}"
BLOCKMAP = "{http://schemas.microsoft.com/appx/2010/blockmap}"
UAP = "{http://schemas.microsoft.com/appx/manifest/uap/windows10}"
FOOTPRINT = {"AppxBlockMap.xml", "[Content_Types].xml", "AppxSignature.p7x"}
# What the setup program installs into the version's package folder, the external location (setup_test
# finds exactly these there).
PACKAGE_FOLDER_FILES = {"sufima_command.dll", "sufima_package.exe", "assets\\Square150x150Logo.png",
                        "assets\\Square44x44Logo.png", "assets\\StoreLogo.png"}
# The manifest schema's ST_FileName: segments that do not end in a dot, so no "..", no leading "\\".
FILE_NAME = re.compile(r"([^/\\]*[^./\\]+)(\\[^/\\]*[^./\\]+)*")


def command_class(source):
    """The class identifier that the command module serves, as its source defines it."""
    with open(os.path.join(source, "src", "command", "command_class_id.cpp"), encoding="utf-8") as f:
        numbers = [int(n, 16) for n in re.findall(r"0x([0-9a-fA-F]+)", f.read())]
    a, b, c, *rest = numbers
    return f"{a:08X}-{b:04X}-{c:04X}-{rest[0]:02X}{rest[1]:02X}-" + "".join(f"{n:02X}" for n in rest[2:])


def local_header_size(data, info):
    name_length, extra_length = struct.unpack_from("<HH", data, info.header_offset + 26)
    return 30 + name_length + extra_length


def check_block_map(data):
    faults = []
    archive = zipfile.ZipFile(io.BytesIO(data))
    bad = archive.testzip()
    if bad is not None:
        faults.append(f"entry {bad} fails its CRC check")
    infos = {info.filename: info for info in archive.infolist()}
    types = infos.get("[Content_Types].xml")
    if types is None or types.compress_type != zipfile.ZIP_DEFLATED:
        faults.append("[Content_Types].xml is missing or stored uncompressed")
    payload = {name for name in infos if name not in FOOTPRINT}
    mapped = set()
    root = ElementTree.fromstring(archive.read("AppxBlockMap.xml"))
    if root.get("HashMethod") != "http://www.w3.org/2001/04/xmlenc#sha256":
        faults.append(f"block map hash method {root.get('HashMethod')}")
    for entry in root.findall(BLOCKMAP + "File"):
        name = entry.get("Name").replace("\\", "/")
        mapped.add(name)
        if name not in infos:
            faults.append(f"block map names {name}, which the archive lacks")
            continue
        content = archive.read(name)
        info = infos[name]
        if int(entry.get("Size")) != len(content):
            faults.append(f"{name}: block map size {entry.get('Size')}, file {len(content)}")
        if int(entry.get("LfhSize")) != local_header_size(data, info):
            faults.append(f"{name}: local header size {entry.get('LfhSize')}, archive {local_header_size(data, info)}")
        blocks = entry.findall(BLOCKMAP + "Block")
        expected = [base64.b64encode(hashlib.sha256(content[i:i + BLOCK]).digest()).decode()
                    for i in range(0, len(content), BLOCK)]
        if [block.get("Hash") for block in blocks] != expected:
            faults.append(f"{name}: {len(blocks)} block hashes that are not those of its {len(expected)} blocks")
        if info.compress_type != zipfile.ZIP_STORED and any(block.get("Size") is None for block in blocks):
            faults.append(f"{name}: compressed without the blocks' compressed sizes")
    if mapped != payload:
        faults.append(f"block map lists {sorted(mapped)}, the archive holds {sorted(payload)}")
    return faults, archive


def check_manifest(archive, arch, version, publisher, clsid):
    faults = []
    root = ElementTree.fromstring(archive.read("AppxManifest.xml"))
    identity = root.find(FOUNDATION + "Identity")
    found = {key: identity.get(key) for key in ("Name", "Publisher", "Version", "ProcessorArchitecture")}
    wanted = {"Name": "Pimoku.Sufima", "Publisher": publisher, "Version": version, "ProcessorArchitecture": arch}
    for key, value in wanted.items():
        if found[key] != value:
            faults.append(f"Identity {key} is {found[key]!r}, expected {value!r}")
    external = root.find(f"{FOUNDATION}Properties/{UAP10}AllowExternalContent")
    if external is None or external.text != "true":
        faults.append("no AllowExternalContent")
    application = root.find(f"{FOUNDATION}Applications/{FOUNDATION}Application")
    verbs = application.findall(f".//{DESKTOP4}FileExplorerContextMenus/{DESKTOP5}ItemType[@Type='*']/{DESKTOP5}Verb")
    if [verb.get("Clsid") for verb in verbs] != [clsid]:
        faults.append(f"the verbs for files name {[verb.get('Clsid') for verb in verbs]}, expected [{clsid}]")
    classes = application.findall(f".//{COM}SurrogateServer/{COM}Class")
    paths = [(c.get("Id"), c.get("Path")) for c in classes]
    if paths != [(clsid, "sufima_command.dll")]:
        faults.append(f"the COM classes are {paths}")
    visuals = application.find(f"{UAP}VisualElements")
    named = [root.findtext(f"{FOUNDATION}Properties/{FOUNDATION}Logo"), application.get("Executable"),
             visuals.get("Square150x150Logo"), visuals.get("Square44x44Logo")] + [path for _, path in paths]
    for path in named:
        if path is None or not FILE_NAME.fullmatch(path):
            faults.append(f"{path!r} is not a path within the external location")
    if set(named) != PACKAGE_FOLDER_FILES:
        faults.append(f"the manifest names {sorted(set(named) - {None})}, the package folder holds "
                      f"{sorted(PACKAGE_FOLDER_FILES)}")
    return faults


def packer_faults(source):
    """A package of files of 0, 1, 3 and a part blocks, made by the packer and read back here."""
    sys.path.insert(0, os.path.join(source, "tools"))
    import make_package  # noqa: E402 (the tool's folder is known only now)

    files = [("empty.bin", b""), ("one.bin", bytes(range(256)) * 256),
             ("Assets/three.bin", os.urandom(3 * BLOCK)), ("part.bin", os.urandom(BLOCK + 17))]
    faults, archive = check_block_map(make_package.package(files))
    counts = {e.get("Name"): len(e.findall(BLOCKMAP + "Block"))
              for e in ElementTree.fromstring(archive.read("AppxBlockMap.xml")).findall(BLOCKMAP + "File")}
    if counts != {"empty.bin": 0, "one.bin": 1, "Assets\\three.bin": 3, "part.bin": 2}:
        faults.append(f"blocks per file {counts}")
    return faults


def main(argv):
    if argv[:1] == ["--packer"]:
        faults = packer_faults(argv[1])
        label = "packer"
    else:
        path, arch, version, publisher, source = argv
        with open(path, "rb") as f:
            data = f.read()
        faults, archive = check_block_map(data)
        faults += check_manifest(archive, arch, version, publisher, command_class(source))
        label = path
    for fault in faults:
        print(f"{label}: {fault}")
    if not faults:
        print(f"{label}: manifest, block map and archive as the platform reads them")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
