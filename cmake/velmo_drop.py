#!/usr/bin/env python3
"""Checks a drop of the parts velmo.exe ships beside, and makes its import
libraries.

A drop is three folders: the engine folder (flutter_windows.dll and the DLLs it
needs), the plugin folder (the plugin libraries of the plugin list and the DLLs
they need) and the app folder (flutter_assets/, icudtl.dat, app.so). The
requirements file names, one line each, the folder that must hold a library
velmo.exe imports, the library, and the functions velmo.exe imports from it:

    engine flutter_windows.dll FlutterDesktopEngineCreate ...
    plugin gal_plugin.dll GalPluginCApiRegisterWithRegistrar

Every problem found is reported, not only the first, as one line each on the
standard error stream; then the exit status is 1 and, when --remove-on-refusal
names a folder (the bundle), that folder is removed, so that a refused drop
leaves no bundle that looks complete. Refused besides what is missing or not
an x86-64 DLL: two DLLs whose names differ only in case (one folder of Windows
holds one of them), and a required function forwarded to a library of the
drop that does not export it, or in a circle. A library imported by a DLL of
the drop, or that a required function is forwarded to, that neither the drop
nor Windows itself provides is reported as a warning ("warning: ..." on the
standard output) and does not refuse the drop.

With --checked-list, writes the DLLs checked, one a line, each with the digest
of its bytes: the bundle ships these and no others, as they were checked.

With --dlltool and --import-libraries, writes for each required library a
module definition naming exactly the required functions and the import library
that dlltool makes from it (lib<library without .dll>.a), so that velmo.exe
links the functions by name against the DLL as it was given.

The DLLs are read by this script itself (headers, export, import and delayed
import tables), so any bytes are answered with a clear error, and in a time
bounded by the file's size whatever it declares.
"""

import argparse
import bisect
import hashlib
import os
import shutil
import struct
import subprocess
import sys

# What Windows itself provides to a desktop program on Windows 10 and later:
# the system DLLs a plugin may import without shipping them. The runtimes of
# other compilers (vcruntime140.dll, msvcp140.dll, libstdc++-6.dll, ...) are not
# among them: a drop that needs them must hold them.
WINDOWS_LIBRARIES = frozenset("""
    advapi32.dll bcrypt.dll bcryptprimitives.dll cabinet.dll cfgmgr32.dll
    clbcatq.dll combase.dll comctl32.dll comdlg32.dll coremessaging.dll
    credui.dll crypt32.dll cryptbase.dll cryptnet.dll cryptui.dll d2d1.dll
    d3d10.dll d3d10_1.dll d3d11.dll d3d12.dll d3d9.dll d3dcompiler_47.dll
    dbghelp.dll dcomp.dll devobj.dll dhcpcsvc.dll dinput8.dll dnsapi.dll
    dpapi.dll dsound.dll dwmapi.dll dwrite.dll dxcore.dll dxgi.dll dxva2.dll
    evr.dll fwpuclnt.dll gdi32.dll gdiplus.dll glu32.dll hid.dll imm32.dll
    iphlpapi.dll kernel32.dll kernelbase.dll ksuser.dll mf.dll mfplat.dll
    mfreadwrite.dll mfplay.dll mfuuid.dll mmdevapi.dll mpr.dll msacm32.dll
    mscms.dll msctf.dll msdmo.dll msi.dll msimg32.dll msvcrt.dll mswsock.dll
    ncrypt.dll netapi32.dll normaliz.dll ntdll.dll ole32.dll oleacc.dll
    oleaut32.dll opengl32.dll pdh.dll powrprof.dll profapi.dll propsys.dll
    psapi.dll rpcrt4.dll rstrtmgr.dll rtworkq.dll sechost.dll secur32.dll
    sensapi.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll slc.dll
    srvcli.dll sspicli.dll tbs.dll twinapi.dll ucrtbase.dll urlmon.dll
    user32.dll userenv.dll usp10.dll uxtheme.dll version.dll webauthn.dll
    windowscodecs.dll windowsapp.dll winhttp.dll wininet.dll winmm.dll
    winspool.drv wintrust.dll wlanapi.dll wldap32.dll wmvcore.dll ws2_32.dll
    wsock32.dll wtsapi32.dll xinput1_4.dll xmllite.dll
""".split())
# API sets and extension sets: names the loader maps to system DLLs.
WINDOWS_LIBRARY_PREFIXES = ("api-ms-win-", "ext-ms-")

MACHINES = {
    0x8664: "x86-64",
    0x014C: "32-bit x86",
    0xAA64: "ARM64",
    0xA641: "ARM64EC",
    0xA64E: "ARM64X",
    0x01C4: "32-bit ARM",
    0x0200: "Itanium",
}
X86_64 = 0x8664

# The most names an export table can give: an export's ordinal is 16 bits, and
# linkers stop at 65,535 exports. More is refused before any name is read.
MOST_EXPORT_NAMES = 65535


class PeError(Exception):
    """The bytes are not a PE image this script can read."""


class PeImage:
    """The parts of a PE image a drop is checked by: its machine, whether it
    is a DLL, its export names and the functions it imports per library."""

    def __init__(self, data):
        self.data = data
        if self._u16(0) != 0x5A4D:  # "MZ"
            raise PeError("no MZ header")
        header = self._u32(0x3C)
        if self.data[header:header + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        self.machine = self._u16(header + 4)
        section_count = self._u16(header + 6)
        optional_size = self._u16(header + 20)
        self.is_dll = bool(self._u16(header + 22) & 0x2000)
        optional = header + 24
        magic = self._u16(optional)
        if magic == 0x20B:  # PE32+
            self.pointer_size, directories = 8, optional + 112
        elif magic == 0x10B:  # PE32
            self.pointer_size, directories = 4, optional + 96
        else:
            raise PeError("unknown optional header magic 0x%x" % magic)
        directory_count = min(self._u32(directories - 4), 16)
        self._directories = [(self._u32(directories + 8 * i),
                              self._u32(directories + 8 * i + 4))
                             for i in range(directory_count)]
        # The sections by address, so that finding an address's section costs
        # the logarithm of their number (up to 65,535), not the number: an
        # image lays its sections out one after another in memory, and the
        # section holding an address is the last to start at or below it.
        table = optional + optional_size
        if section_count and table + 40 * section_count - 16 > len(self.data):
            self._short()  # the last entry's fields read below lie outside
        sections = []
        for i in range(section_count):
            virtual_size, virtual_address, raw_size, raw_pointer = (
                struct.unpack_from("<IIII", self.data, table + 40 * i + 8))
            sections.append((virtual_address, max(virtual_size, raw_size),
                             raw_pointer, raw_size))
        sections.sort(key=lambda section: section[0])
        self._sections = sections
        self._section_starts = [section[0] for section in sections]
        # Every name is read once (names read again come from here), and the
        # names read together never take more bytes than the file holds, as
        # distinct names of an image cannot: a crafted image whose names
        # overlap is refused before reading them costs more than reading the
        # file once.
        self._texts = {}
        self._text_bytes_left = len(data)
        self._export_index = None

    def _short(self):
        raise PeError("truncated")

    def _u16(self, offset):
        if offset < 0 or offset + 2 > len(self.data):
            self._short()
        return struct.unpack_from("<H", self.data, offset)[0]

    def _u32(self, offset):
        if offset < 0 or offset + 4 > len(self.data):
            self._short()
        return struct.unpack_from("<I", self.data, offset)[0]

    def _pointer(self, offset):
        if self.pointer_size == 4:
            return self._u32(offset)
        if offset < 0 or offset + 8 > len(self.data):
            self._short()
        return struct.unpack_from("<Q", self.data, offset)[0]

    def _offset(self, rva):
        index = bisect.bisect_right(self._section_starts, rva) - 1
        if index >= 0:
            address, size, pointer, raw_size = self._sections[index]
            if rva < address + size:
                if rva - address >= raw_size:
                    raise PeError("address 0x%x has no bytes in the file" % rva)
                return pointer + rva - address
        raise PeError("address 0x%x lies in no section" % rva)

    def _text(self, rva):
        """The name at the address, up to its terminator wherever that lies in
        the file."""
        start = self._offset(rva)
        text = self._texts.get(start)
        if text is not None:
            return text
        left = self._text_bytes_left
        end = self.data.find(b"\0", start, start + left)
        if end < 0:
            if start + left < len(self.data):
                raise PeError("the names together take more bytes than the "
                              "file holds: they overlap")
            raise PeError("unterminated name at 0x%x" % rva)
        self._text_bytes_left -= end + 1 - start
        text = self.data[start:end].decode("ascii", "replace")
        self._texts[start] = text
        return text

    def _directory(self, index):
        if index >= len(self._directories):
            return 0, 0
        return self._directories[index]

    def exports(self):
        """The exported names."""
        return set(self._export_names())

    def _export_names(self):
        """{name: its index in the export name table}, first index kept."""
        if self._export_index is not None:
            return self._export_index
        index = {}
        rva, size = self._directory(0)
        if not rva or not size:
            self._export_index = index
            return index
        table = self._offset(rva)
        name_count = self._u32(table + 24)
        if name_count > MOST_EXPORT_NAMES:
            raise PeError("%d export names, more than the %d a DLL can export" %
                          (name_count, MOST_EXPORT_NAMES))
        names = self._offset(self._u32(table + 32)) if name_count else 0
        if name_count > (len(self.data) - names) // 4:
            raise PeError("export name count %d exceeds the file" % name_count)
        for i in range(name_count):
            index.setdefault(self._text(self._u32(names + 4 * i)), i)
        self._export_index = index
        return index

    def forwarder(self, name):
        """What the exported function `name` is forwarded to ("library.name"
        or "library.#ordinal", as the table gives it), or None when the DLL
        holds the function itself or does not export it."""
        index = self._export_names().get(name)
        if index is None:
            return None
        rva, size = self._directory(0)
        table = self._offset(rva)
        function_count = self._u32(table + 20)
        ordinal = self._u16(self._offset(self._u32(table + 36)) + 2 * index)
        if ordinal >= function_count:
            raise PeError("export %s has ordinal index %d of %d functions" %
                          (name, ordinal, function_count))
        address = self._u32(self._offset(self._u32(table + 28)) + 4 * ordinal)
        if rva <= address < rva + size:
            return self._text(address)
        return None

    def imports(self):
        """{library name in lower case: set of imported names}, ordinary and
        delayed imports together; imports by ordinal are left out."""
        found = {}
        # No real DLL comes near this many entries; a crafted one could make
        # the walk quadratic without it.
        budget = 100000
        # (directory, descriptor size, name offset, name table offset,
        # address table offset)
        for index, step, name_at, names_at, addresses_at in ((1, 20, 12, 0, 16),
                                                              (13, 32, 4, 16, 12)):
            rva, size = self._directory(index)
            if not rva or not size:
                continue
            descriptor = self._offset(rva)
            while True:
                if descriptor + step > len(self.data):
                    self._short()
                if not any(self.data[descriptor:descriptor + step]):
                    break
                library = self._text(self._u32(descriptor + name_at)).lower()
                thunks = (self._u32(descriptor + names_at) or
                          self._u32(descriptor + addresses_at))
                names = found.setdefault(library, set())
                entry = self._offset(thunks) if thunks else len(self.data)
                ordinal_flag = 1 << (8 * self.pointer_size - 1)
                while thunks:
                    budget -= 1
                    if budget < 0:
                        raise PeError("more imports than any DLL has")
                    value = self._pointer(entry)
                    if not value:
                        break
                    if not value & ordinal_flag:
                        names.add(self._text(value + 2))
                    entry += self.pointer_size
                descriptor += step
                budget -= 1
        return found


def read_image(path):
    with open(path, "rb") as f:
        return PeImage(f.read())


def is_windows_library(name):
    return name in WINDOWS_LIBRARIES or name.startswith(WINDOWS_LIBRARY_PREFIXES)


def dll_files(folder):
    """[(name, path)] of the DLL files directly in the folder, by name."""
    return sorted((entry.name, entry.path) for entry in os.scandir(folder)
                  if entry.is_file() and entry.name.lower().endswith(".dll"))


def dlls_in(folder):
    """{lower-case name: path} of the DLL files directly in the folder."""
    return {name.lower(): path for name, path in dll_files(folder)}


def read_requirements(path):
    """[(folder kind, library, [functions])] in the file's order."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if fields:
                rows.append((fields[0], fields[1], fields[2:]))
    return rows


class Drop:
    """One check of a drop: collects the problems (refusals) and warnings."""

    def __init__(self, folders, app_dir, requirements, provided):
        # {"engine": folder, "plugin": folder} for the folders checked now.
        self.folders = folders
        self.app_dir = app_dir
        self.requirements = requirements
        # Libraries that folders not checked now will provide.
        self.provided = {name.lower() for name in provided}
        self.problems = []
        self.warnings = []
        # {lower-case name: path} of every DLL the bundle will hold from the
        # folders checked, and the image read from each.
        self.dlls = {}
        self.images = {}

    def refuse(self, text):
        self.problems.append(text)

    def check(self):
        for what, folder in sorted(self.folders.items()):
            self._collect(what, folder)
        if self.app_dir is not None:
            self._check_app(self.app_dir)
        for name, path in sorted(self.dlls.items()):
            self._read(name, path)
        self._check_required()
        self._check_imports()

    def _collect(self, what, folder):
        # Windows takes a file name in any case: one folder of it holds one of
        # two names that differ only in case, and the loader would load
        # either. Both are refused, whichever would be checked.
        if not os.path.isdir(folder):
            self.refuse("the %s folder %s does not exist" % (what, folder))
            return
        by_key = {}
        for name, path in dll_files(folder):
            by_key.setdefault(name.lower(), []).append((name, path))
        for key, files in sorted(by_key.items()):
            if len(files) > 1:
                self.refuse("the %s folder %s holds %s, whose names differ only "
                            "in case; a Windows folder holds one of them" %
                            (what, folder, " and ".join(n for n, _ in files)))
                continue
            name, path = files[0]
            other = self.dlls.get(key)
            if other is None:
                self.dlls[key] = path
            elif os.path.basename(other) != name:
                self.refuse("%s and %s have names that differ only in case; the "
                            "bundle holds one folder of DLLs, which holds one "
                            "of them" % (other, path))
            elif not same_bytes(other, path):
                self.refuse("%s and %s are different files of the same name; "
                            "the bundle holds one folder of DLLs" % (other, path))

    def _check_app(self, folder):
        if not os.path.isdir(folder):
            self.refuse("the app folder %s does not exist" % folder)
            return
        if not os.path.isdir(os.path.join(folder, "flutter_assets")):
            self.refuse("the app folder %s holds no flutter_assets folder" %
                        folder)
        for name in ("icudtl.dat", "app.so"):
            path = os.path.join(folder, name)
            if not os.path.isfile(path):
                self.refuse("the app folder %s holds no %s" % (folder, name))
            elif os.path.getsize(path) == 0:
                self.refuse("%s is empty" % path)

    def _read(self, name, path):
        try:
            image = read_image(path)
        except (OSError, PeError) as error:
            self.refuse("%s is not a readable Windows DLL (%s)" % (path, error))
            return
        if image.machine != X86_64:
            machine = MACHINES.get(image.machine,
                                   "unknown machine 0x%04x" % image.machine)
            self.refuse("%s is a DLL for %s; velmo.exe is x86-64 and loads "
                        "only x86-64 DLLs" % (path, machine))
            return
        if not image.is_dll:
            self.refuse("%s is an x86-64 program, not a DLL" % path)
            return
        try:
            image.exported = image.exports()
            image.imported = image.imports()
        except PeError as error:
            self.refuse("%s has unreadable tables (%s)" % (path, error))
            return
        self.images[name] = image

    def _check_required(self):
        for what, library, functions in self.requirements:
            folder = self.folders.get(what)
            if folder is None or not os.path.isdir(folder):
                continue  # not checked now, or already refused
            path = dlls_in(folder).get(library.lower())
            if path is None:
                self.refuse("the %s folder %s holds no %s" %
                            (what, folder, library))
                continue
            image = self.images.get(library.lower())
            if image is None:
                continue  # already refused as unreadable or foreign
            missing = [f for f in functions if f not in image.exported]
            if missing:
                self.refuse("%s lacks %d of the %d functions velmo.exe imports "
                            "from it: %s" % (path, len(missing), len(functions),
                                             ", ".join(missing)))
            for function in functions:
                if function in image.exported:
                    self._follow_forwarder(library.lower(), function)

    def _follow_forwarder(self, library, function):
        """Follows a required function that `library` forwards to another
        library, as the loader will, to the library that holds it: refused
        when a library of the drop on the way does not export it, a warning
        when the way leaves the drop for a library that Windows does not
        provide either."""
        seen = set()
        while True:
            image = self.images[library]
            try:
                target = image.forwarder(function)
            except PeError as error:
                self.refuse("%s has unreadable tables (%s)" %
                            (self.dlls[library], error))
                return
            if target is None:
                return
            # "library.function" or "library.#ordinal"; the library's name
            # has no extension, and .dll is meant.
            name, _, target_function = target.partition(".")
            target_library = name.lower() + ".dll"
            if (target_library, target_function) in seen:
                self.refuse("%s forwards %s in a circle" %
                            (self.dlls[library], function))
                return
            seen.add((target_library, target_function))
            if target_library in self.dlls or target_library in self.provided:
                target_image = self.images.get(target_library)
                if target_image is None or target_function.startswith("#"):
                    # Not checked now, refused already, or by ordinal.
                    return
                if target_function not in target_image.exported:
                    self.refuse("%s forwards %s, which velmo.exe imports, to %s, "
                                "which does not export %s" %
                                (self.dlls[library], function, target_library,
                                 target_function))
                    return
                library, function = target_library, target_function
                continue
            if not is_windows_library(target_library):
                self.warnings.append(
                    "%s, to which %s forwards %s (which velmo.exe imports), is "
                    "neither in the drop nor part of Windows: put it in the "
                    "plugin folder (it then travels with the bundle) or make "
                    "sure every user's machine has it" %
                    (target_library, os.path.basename(self.dlls[library]),
                     function))
            return

    def _check_imports(self):
        bundled = set(self.dlls) | self.provided
        unresolved = {}
        for name, image in sorted(self.images.items()):
            for library, functions in sorted(image.imported.items()):
                if library in bundled:
                    target = self.images.get(library)
                    absent = sorted(functions - target.exported) if target else []
                    if absent:
                        self.warnings.append(
                            "%s imports from %s what it does not export: %s" %
                            (self.dlls[name], library, ", ".join(absent)))
                elif not is_windows_library(library):
                    unresolved.setdefault(library, []).append(name)
        for library, importers in sorted(unresolved.items()):
            self.warnings.append(
                "%s, imported by %s, is neither in the drop nor part of "
                "Windows: put it in the plugin folder (it then travels with the "
                "bundle) or make sure every user's machine has it" %
                (library, ", ".join(importers)))

    def write_checked_list(self, path):
        """Writes what the bundle ships, every DLL checked, one a line: the
        SHA-256 digest of its bytes as checked, a space, its path."""
        with open(path + ".part", "w", encoding="utf-8") as f:
            for _, dll in sorted(self.dlls.items()):
                with open(dll, "rb") as bytes_checked:
                    digest = hashlib.sha256(bytes_checked.read()).hexdigest()
                f.write("%s %s\n" % (digest, os.path.abspath(dll)))
        os.replace(path + ".part", path)

    def write_import_libraries(self, dlltool, folder):
        os.makedirs(folder, exist_ok=True)
        for _, library, functions in self.requirements:
            stem = os.path.splitext(library)[0]
            definition = os.path.join(folder, stem + ".def")
            with open(definition, "w", encoding="ascii") as f:
                f.write("LIBRARY \"%s\"\nEXPORTS\n" % library)
                f.writelines("  %s\n" % function for function in functions)
            # dlltool names the library's symbols after the output's path:
            # made in a folder of its own under its final name, it gives the
            # same bytes wherever the build tree is.
            name = "lib%s.a" % stem
            scratch = os.path.join(folder, ".making")
            shutil.rmtree(scratch, ignore_errors=True)
            os.makedirs(scratch)
            result = subprocess.run(
                [dlltool, "--input-def", os.path.abspath(definition),
                 "--dllname", library, "--output-lib", name],
                cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                text=True)
            if result.returncode != 0:
                self.refuse("%s could not make the import library of %s: %s" %
                            (dlltool, library, result.stdout.strip()))
                continue
            os.replace(os.path.join(scratch, name), os.path.join(folder, name))
            os.rmdir(scratch)


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--requirements", required=True)
    parser.add_argument("--engine-dir")
    parser.add_argument("--plugin-dir")
    parser.add_argument("--app-dir")
    parser.add_argument("--provided", nargs="*", default=[],
                        help="libraries that folders not checked now provide")
    parser.add_argument("--dlltool")
    parser.add_argument("--import-libraries")
    parser.add_argument("--remove-on-refusal")
    parser.add_argument("--checked-list",
                        help="where to write the paths of the DLLs checked")
    args = parser.parse_args()

    def norm(folder):
        return os.path.normpath(folder) if folder else None

    folders = {what: norm(folder) for what, folder in
               (("engine", args.engine_dir), ("plugin", args.plugin_dir))
               if folder}
    drop = Drop(folders, norm(args.app_dir),
                read_requirements(args.requirements), args.provided)
    drop.check()
    if not drop.problems and args.dlltool and args.import_libraries:
        drop.write_import_libraries(args.dlltool, args.import_libraries)
    if args.checked_list:
        # A refused drop leaves no list that an installation could take for
        # this drop's.
        if drop.problems:
            if os.path.exists(args.checked_list):
                os.remove(args.checked_list)
        else:
            drop.write_checked_list(args.checked_list)
    for warning in drop.warnings:
        print("warning: " + warning)
    if drop.problems:
        for problem in drop.problems:
            print("refused: " + problem, file=sys.stderr)
        if args.remove_on_refusal:
            shutil.rmtree(args.remove_on_refusal, ignore_errors=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
