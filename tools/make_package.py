#!/usr/bin/env python3
"""Writes the sparse package that puts the change command into Windows 11's first menu, and its logos.

Usage:
    make_package.py --arch x64|arm64 --version 1.0.3.0 --publisher "CN=..." --out FILE.msix
    make_package.py --logos ICON.txt OUT_DIR

The package holds only its manifest: a package with an external location finds every file it names
in the folder that Add-AppxPackage -ExternalLocation is given. That is a folder of the package's own
in the version folder, which the setup program fills with PACKAGE_FILES (the command's DLL, the
program named as the application's, the logos) and nothing else, since registering adds the package's
identities to that folder's access list. Its archive is the one the platform reads: the files, then
AppxBlockMap.xml (the SHA-256 of each 64 KiB block of each file), then [Content_Types].xml,
compressed, since osslsigncode rewrites that entry and breaks the CRC of a stored one. The other
entries are stored, so that each block's hash is all the block map needs to say of it.

The logos are drawn from a pixel map as the DLL's icons are: OUT_DIR/Square150x150Logo.png,
Square44x44Logo.png and StoreLogo.png, the icon enlarged by a whole factor on a transparent square.
"""

import argparse
import base64
import hashlib
import io
import os
import struct
import sys
import zipfile
import zlib
from xml.sax.saxutils import quoteattr

from make_icons import IconError, parse_map

PACKAGE_NAME = "Pimoku.Sufima"
# The command's class, as src/command/command_class_id.cpp defines it.
COMMAND_CLASS = "8332543E-364F-4BA6-BA4C-150FC2729053"
BLOCK_SIZE = 64 * 1024
LOGOS = {"Square150x150Logo.png": 150, "Square44x44Logo.png": 44, "StoreLogo.png": 50}
ARCHITECTURES = ("x64", "arm64")
# What the manifest names, relative to the package's folder: the setup program puts exactly these there.
COMMAND_DLL = "sufima_command.dll"
PROGRAM = "sufima_package.exe"
ASSETS = "assets"
PACKAGE_FILES = (COMMAND_DLL, PROGRAM) + tuple(f"{ASSETS}\\{name}" for name in LOGOS)


def manifest(arch, version, publisher):
    """The manifest's text; every path in it is relative to the package's folder, one of PACKAGE_FILES."""
    dll, assets = COMMAND_DLL, ASSETS
    return f"""<?xml version="1.0" encoding="utf-8"?>
<Package xmlns="http://schemas.microsoft.com/appx/manifest/foundation/windows10"
         xmlns:uap="http://schemas.microsoft.com/appx/manifest/uap/windows10"
         xmlns:uap10="http://schemas.microsoft.com/appx/manifest/uap/windows10/10"
         xmlns:desktop4="http://schemas.microsoft.com/appx/manifest/desktop/windows10/4"
         xmlns:desktop5="http://schemas.microsoft.com/appx/manifest/desktop/windows10/5"
         xmlns:com="http://schemas.microsoft.com/appx/manifest/com/windows10"
         xmlns:rescap="http://schemas.microsoft.com/appx/manifest/foundation/windows10/restrictedcapabilities"
         IgnorableNamespaces="uap uap10 desktop4 desktop5 com rescap">
  <Identity Name="{PACKAGE_NAME}" Publisher={quoteattr(publisher)} Version="{version}" ProcessorArchitecture="{arch}" />
  <Properties>
    <DisplayName>Sufima</DisplayName>
    <PublisherDisplayName>Pimoku</PublisherDisplayName>
    <Logo>{assets}\\StoreLogo.png</Logo>
    <uap10:AllowExternalContent>true</uap10:AllowExternalContent>
  </Properties>
  <Resources>
    <Resource Language="ja-JP" />
  </Resources>
  <Dependencies>
    <TargetDeviceFamily Name="Windows.Desktop" MinVersion="10.0.22000.0" MaxVersionTested="10.0.26100.0" />
  </Dependencies>
  <Capabilities>
    <rescap:Capability Name="runFullTrust" />
    <rescap:Capability Name="unvirtualizedResources" />
  </Capabilities>
  <Applications>
    <Application Id="Sufima" Executable="{PROGRAM}" uap10:TrustLevel="mediumIL" uap10:RuntimeBehavior="win32App">
      <uap:VisualElements AppListEntry="none" DisplayName="Sufima" Description="Change file extensions"
                          BackgroundColor="transparent" Square150x150Logo="{assets}\\Square150x150Logo.png"
                          Square44x44Logo="{assets}\\Square44x44Logo.png" />
      <Extensions>
        <desktop4:Extension Category="windows.fileExplorerContextMenus">
          <desktop4:FileExplorerContextMenus>
            <desktop5:ItemType Type="*">
              <desktop5:Verb Id="ChangeExtension" Clsid="{COMMAND_CLASS}" />
            </desktop5:ItemType>
          </desktop4:FileExplorerContextMenus>
        </desktop4:Extension>
        <com:Extension Category="windows.comServer">
          <com:ComServer>
            <com:SurrogateServer DisplayName="Sufima">
              <com:Class Id="{COMMAND_CLASS}" Path="{dll}" ThreadingModel="STA" />
            </com:SurrogateServer>
          </com:ComServer>
        </com:Extension>
      </Extensions>
    </Application>
  </Applications>
</Package>
"""


CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="xml" ContentType="application/xml" />
<Override PartName="/AppxManifest.xml" ContentType="application/vnd.ms-appx.manifest+xml" />
<Override PartName="/AppxBlockMap.xml" ContentType="application/vnd.ms-appx.blockmap+xml" />
</Types>
"""


def local_header_size(name):
    """What zipfile writes before a stored entry's data: the fixed 30 bytes and the name, no extra field."""
    return 30 + len(name.encode("utf-8"))


def block_map(files):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<BlockMap xmlns="http://schemas.microsoft.com/appx/2010/blockmap" '
             'HashMethod="http://www.w3.org/2001/04/xmlenc#sha256">']
    for name, data in files:
        lines.append(f'<File Name={quoteattr(name.replace("/", chr(92)))} Size="{len(data)}" '
                     f'LfhSize="{local_header_size(name)}">')
        for start in range(0, len(data), BLOCK_SIZE):
            digest = hashlib.sha256(data[start:start + BLOCK_SIZE]).digest()
            lines.append(f'<Block Hash="{base64.b64encode(digest).decode()}" />')
        lines.append("</File>")
    lines.append("</BlockMap>")
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


def entry(name, compressed):
    info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED if compressed else zipfile.ZIP_STORED
    info.create_system = 0  # MS-DOS, as the platform's own packer writes
    return info


def package(files):
    """The archive's bytes for [(name, data)]; the footprint files follow the payload."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name, data in files:
            archive.writestr(entry(name, False), data)
        archive.writestr(entry("AppxBlockMap.xml", False), block_map(files))
        archive.writestr(entry("[Content_Types].xml", True), CONTENT_TYPES.encode("utf-8"))
    return out.getvalue()


def png(rows):
    """An 8-bit RGBA PNG of rows of (r, g, b, a)."""
    raw = b"".join(b"\0" + bytes(channel for pixel in row for channel in pixel) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def logo(grid, side):
    factor = max(1, side * 7 // 8 // len(grid))
    drawn = len(grid) * factor
    margin = (side - drawn) // 2
    rows = [[(0, 0, 0, 0)] * side for _ in range(side)]
    for y in range(drawn):
        for x in range(drawn):
            pixel = grid[y // factor][x // factor]
            if pixel is not None:
                rows[margin + y][margin + x] = pixel + (255,)
    return png(rows)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--arch", choices=ARCHITECTURES)
    parser.add_argument("--version")
    parser.add_argument("--publisher")
    parser.add_argument("--out")
    parser.add_argument("--logos", nargs=2, metavar=("ICON.txt", "OUT_DIR"))
    args = parser.parse_args(argv)
    try:
        if args.logos:
            source, folder = args.logos
            with open(source, encoding="utf-8") as f:
                grid = parse_map(f.read(), source)
            os.makedirs(folder, exist_ok=True)
            for name, side in LOGOS.items():
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(logo(grid, side))
            return 0
        if not (args.arch and args.version and args.publisher and args.out):
            parser.error("--arch, --version, --publisher and --out are needed together")
        text = manifest(args.arch, args.version, args.publisher)
        with open(args.out, "wb") as f:
            f.write(package([("AppxManifest.xml", text.encode("utf-8"))]))
        return 0
    except (IconError, OSError) as e:
        print(f"make_package.py: error: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
