#!/usr/bin/python3
"""The MSI's whole life under Wine's msiexec, and what its tables hold.

    installer_test.py SOURCE_DIR BUNDLE VERSION EPOCH VELMO_PEER WORK_DIR

Run by installer_test.sh in a Wine prefix of its own (WINEPREFIX, with the
display and wineserver up; $VELMO_WINE names wine). From the tree's bundle it
makes two MSIs with make_release.py: the tree's version, with a file only
that version has, and the next build number (the fourth version field), with a
file only the later one has. Then, in order:

  tables     the first MSI's tables hold what the release promises;
  install    msiexec /i installs per user into %LOCALAPPDATA%\\Programs\\Velmo,
             byte for byte; the Start menu shortcut points at velmo.exe and
             shows its icon 101; the Add/Remove Programs entry has name,
             version, publisher and icon; the installed velmo.exe passes the
             main job's demo (which writes the apps' heartbeat files);
  upgrade    the later MSI replaces the installed one in place: one entry, the
             new version, the new files, nothing of the old;
  downgrade  the earlier MSI over the later one is refused with its message;
  repair     a deleted DLL comes back with msiexec /fa;
  remove     msiexec /x leaves none of the files, shortcut or entries it
             made, and leaves the heartbeat files in place.

Debian's python3 runs it: it reads the summary information with olefile.
"""

import filecmp
import os
import re
import shutil
import struct
import subprocess
import sys

import olefile

WINE = os.environ.get("VELMO_WINE", "wine")
UPGRADE_CODE = "{F9D1A7AA-CAB8-462E-BBEE-E4B5BBAA7F0A}"
DOWNGRADE_MESSAGE = "A newer version of Velmo is already installed."


class Failure(Exception):
    pass


def check(condition, text):
    if not condition:
        raise Failure(text)


def run(command, timeout=300, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True,
                          timeout=timeout, **kwargs)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def same_tree(a, b):
    """The differences between two folders, names and bytes, as text."""
    differences = []

    def walk(comparison, prefix):
        differences.extend("only in %s: %s%s" % (comparison.left, prefix, n)
                           for n in comparison.left_only)
        differences.extend("only in %s: %s%s" % (comparison.right, prefix, n)
                           for n in comparison.right_only)
        _, mismatch, errors = filecmp.cmpfiles(
            comparison.left, comparison.right, comparison.common_files,
            shallow=False)
        differences.extend("differs: %s%s" % (prefix, n)
                           for n in mismatch + errors)
        for name, sub in comparison.subdirs.items():
            walk(sub, prefix + name + "/")
    walk(filecmp.dircmp(a, b), "")
    return differences


class Prefix:
    """The Wine prefix's user folders and registry."""

    def __init__(self):
        root = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users")
        users = [u for u in os.listdir(root) if u not in ("Public", "public")]
        check(len(users) == 1, "expected one user in %s: %s" % (root, users))
        self.user = users[0]
        self.home = os.path.join(root, self.user)
        self.install_dir = os.path.join(self.home, "AppData", "Local",
                                        "Programs", "Velmo")
        self.programs_dir = os.path.dirname(self.install_dir)
        self.shortcut = os.path.join(self.home, "AppData", "Roaming",
                                     "Microsoft", "Windows", "Start Menu",
                                     "Programs", "Velmo.lnk")
        self.heartbeat_dir = os.path.join(self.home, "AppData", "Local",
                                          "firebase-heartbeat")

    def linux_path(self, windows):
        """C:\\users\\... as a path in the prefix."""
        match = re.match(r"^[Cc]:\\(.*)$", windows)
        check(match, "not a path on drive C: %r" % windows)
        return os.path.join(os.environ["WINEPREFIX"], "drive_c",
                            *match.group(1).split("\\"))

    def msiexec(self, *arguments):
        log = os.path.join(WORK, "msiexec-%d.log" % len(os.listdir(WORK)))
        result = run([WINE, "msiexec", *arguments, "/qn", "/l*v",
                      windows_path(log)])
        raw = b""
        if os.path.exists(log):
            with open(log, "rb") as f:
                raw = f.read()
        wide = raw[:2] == b"\xff\xfe" or raw[1:2] == b"\0"
        return result.returncode, raw.decode(
            "utf-16-le" if wide else "latin-1", "replace")

    def registry(self, key):
        """{subkey path: {value name: data}} of the key and its subkeys, or
        {} when it does not exist."""
        result = run([WINE, "reg", "query", key, "/s"], timeout=60)
        if result.returncode != 0:
            return {}
        keys = {}
        current = None
        for line in result.stdout.splitlines():
            if line.startswith("HKEY_"):
                current = keys.setdefault(line.strip(), {})
            elif current is not None and line.startswith("    "):
                fields = line.strip().split(None, 2)
                if len(fields) >= 2:
                    current[fields[0]] = fields[2] if len(fields) == 3 else ""
        return keys

    def uninstall_entries(self):
        """{product code: values} of the entries named Velmo. Windows keeps a
        per-user product's entry under HKCU, Wine under HKLM."""
        entries = {}
        for root in ("HKCU", "HKLM"):
            key = root + r"\Software\Microsoft\Windows\CurrentVersion\Uninstall"
            for name, values in self.registry(key).items():
                if values.get("DisplayName") == "Velmo":
                    entries[name.rsplit("\\", 1)[-1]] = values
        return entries


def read_shortcut(path):
    """(target path, icon location, icon index) of a .lnk file."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:4] == b"\x4c\x00\x00\x00", "%s is not a shell link" % path)
    flags, = struct.unpack_from("<I", data, 0x14)
    icon_index, = struct.unpack_from("<i", data, 0x38)
    offset = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    target = None
    if flags & 0x2:  # HasLinkInfo
        size, header, info_flags, _, base = struct.unpack_from(
            "<IIIII", data, offset)
        if info_flags & 0x1:
            start = offset + base
            target = data[start:data.index(b"\0", start)].decode("latin-1")
        offset += size
    unicode = bool(flags & 0x80)
    strings = {}
    for bit, name in ((0x4, "name"), (0x8, "relative_path"),
                      (0x10, "working_dir"), (0x20, "arguments"),
                      (0x40, "icon_location")):
        if flags & bit:
            count, = struct.unpack_from("<H", data, offset)
            offset += 2
            width = 2 if unicode else 1
            raw = data[offset:offset + count * width]
            # Wine counts a terminating null too.
            strings[name] = raw.decode(
                "utf-16-le" if unicode else "latin-1").rstrip("\0")
            offset += count * width
    return target, strings.get("icon_location"), icon_index


def icon_101(executable):
    """The icon group 101 of an executable, as an .ico file's bytes."""
    result = subprocess.run(["wrestool", "--extract", "--type=14",
                             "--name=101", executable],
                            stdout=subprocess.PIPE, check=True)
    check(result.stdout, "%s has no icon 101" % executable)
    return result.stdout


def msi_table(msi, table):
    """The rows of a table as dictionaries."""
    result = run(["msiinfo", "export", msi, table])
    check(result.returncode == 0, "msiinfo cannot export %s: %s" % (
        table, result.stdout))
    lines = [line for line in result.stdout.split("\n") if line]
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t") + [""] * len(columns)))
            for line in lines[3:]]


# ---- The steps ----------------------------------------------------------------


def check_tables(msi, bundle, msi_version):
    properties = {r["Property"]: r["Value"] for r in msi_table(msi, "Property")}
    expectations = [
        ("ProductName", "Velmo"),
        ("Manufacturer", "Velmo"),
        ("ProductVersion", msi_version),
        ("UpgradeCode", UPGRADE_CODE),
        ("ARPPRODUCTICON", "velmo.ico"),
    ]
    for name, value in expectations:
        check(properties.get(name) == value, "Property %s is %r, not %r" % (
            name, properties.get(name), value))
    check(properties.get("ALLUSERS", "") == "",
          "ALLUSERS is set: not a per-user package")
    summary = olefile.OleFileIO(msi).get_metadata()
    check(summary.num_words & 8, "the summary's word count %d asks for "
          "elevated rights" % summary.num_words)
    check(summary.template == b"x64;1033", "template %r" % summary.template)

    directories = {r["Directory"]: r for r in msi_table(msi, "Directory")}
    chain = ["INSTALLDIR"]
    while chain[-1] in directories and len(chain) < 8:
        chain.append(directories[chain[-1]]["Directory_Parent"])
    names = [directories[d]["DefaultDir"] for d in chain[:2]]
    check(chain == ["INSTALLDIR", "LocalProgramsFolder", "LocalAppDataFolder",
                    "TARGETDIR", ""] and names == ["Velmo", "Programs"],
          "INSTALLDIR is not LocalAppDataFolder\\Programs\\Velmo: %s %s" %
          (chain, names))

    shortcuts = msi_table(msi, "Shortcut")
    check(len(shortcuts) == 1, "%d shortcuts" % len(shortcuts))
    shortcut = shortcuts[0]
    for column, value in (("Directory_", "ProgramMenuFolder"),
                          ("Name", "Velmo"),
                          ("Target", "[INSTALLDIR]velmo.exe"),
                          ("Icon_", "velmo.ico"), ("IconIndex", "0"),
                          ("WkDir", "INSTALLDIR")):
        check(shortcut[column] == value, "Shortcut %s is %r, not %r" % (
            column, shortcut[column], value))
    icon = subprocess.run(["msiinfo", "extract", msi, "Icon.velmo.ico"],
                          stdout=subprocess.PIPE).stdout
    check(icon == icon_101(os.path.join(bundle, "velmo.exe")),
          "the MSI's icon is not velmo.exe's icon 101")

    upgrade = {(r["VersionMin"], r["VersionMax"], r["Attributes"],
                r["ActionProperty"]) for r in msi_table(msi, "Upgrade")
               if r["UpgradeCode"] == UPGRADE_CODE}
    check(("", msi_version, "1", "WIX_UPGRADE_DETECTED") in upgrade and
          (msi_version, "", "2", "WIX_DOWNGRADE_DETECTED") in upgrade,
          "the Upgrade table does not replace earlier and detect later "
          "versions: %s" % upgrade)
    conditions = msi_table(msi, "LaunchCondition")
    check(any(r["Condition"] == "NOT WIX_DOWNGRADE_DETECTED" and
              r["Description"].startswith(DOWNGRADE_MESSAGE)
              for r in conditions), "no downgrade refusal: %s" % conditions)

    files = msi_table(msi, "File")
    bundle_files = sorted(os.path.relpath(os.path.join(root, f), bundle)
                          for root, _, names in os.walk(bundle) for f in names)
    check(sorted(r["FileName"] for r in files) ==
          sorted(os.path.basename(f) for f in bundle_files),
          "the File table does not list the bundle's files")
    registry = msi_table(msi, "Registry")
    check([(r["Root"], r["Key"]) for r in registry] == [("1", "Software\\Velmo")],
          "registry entries other than the shortcut's key path: %s" % registry)
    media = msi_table(msi, "Media")
    check(len(media) == 1 and media[0]["Cabinet"].startswith("#"),
          "the files are not in one embedded cabinet: %s" % media)
    print("tables: per user, LocalAppData\\Programs\\Velmo, %d files, the "
          "shortcut with icon 101, upgrade and downgrade rows" % len(files))


def check_installed(prefix, bundle, msi_version):
    differences = same_tree(bundle, prefix.install_dir)
    check(not differences, "the installed folder differs from the bundle:\n"
          + "\n".join(differences[:20]))
    check(os.path.exists(prefix.shortcut), "no shortcut %s" % prefix.shortcut)
    target, icon_location, icon_index = read_shortcut(prefix.shortcut)
    check(target and os.path.samefile(prefix.linux_path(target), os.path.join(
        prefix.install_dir, "velmo.exe")), "the shortcut points at %r" % target)
    check(icon_location and icon_index == 0,
          "the shortcut's icon is %r, %d" % (icon_location, icon_index))
    installed_icon = icon_101(os.path.join(prefix.install_dir, "velmo.exe"))
    with open(prefix.linux_path(icon_location), "rb") as f:
        check(f.read() == installed_icon,
              "the shortcut's icon is not velmo.exe's icon 101")

    entries = prefix.uninstall_entries()
    check(len(entries) == 1, "%d Add/Remove Programs entries for Velmo: %s" % (
        len(entries), list(entries)))
    (code, values), = entries.items()
    check(values.get("DisplayVersion") == msi_version and
          values.get("Publisher") == "Velmo",
          "the Add/Remove Programs entry holds %s" % values)
    # The entry's icon: DisplayIcon on Windows; Wine records the cached
    # icon as the product's icon instead.
    icon = values.get("DisplayIcon")
    if not icon:
        packed = pack_guid(code)
        products = prefix.registry(
            r"HKCU\Software\Microsoft\Installer\Products\%s" % packed)
        icon = next(iter(products.values()), {}).get("ProductIcon")
    check(icon, "the Add/Remove Programs entry has no icon")
    with open(prefix.linux_path(icon.split(",")[0]), "rb") as f:
        check(f.read() == installed_icon,
              "the Add/Remove Programs icon is not velmo.exe's icon 101")
    return code


def pack_guid(guid):
    """A product code as Windows Installer keys it in the registry."""
    hex_digits = guid.strip("{}").replace("-", "")
    parts = [hex_digits[0:8], hex_digits[8:12], hex_digits[12:16]]
    packed = "".join(p[::-1] for p in parts)
    rest = hex_digits[16:]
    packed += "".join(rest[i + 1] + rest[i] for i in range(0, len(rest), 2))
    return packed


def make_releases(source, bundle, version, epoch):
    """The earlier and the later release of `bundle`, as {name: (bundle
    folder, MSI)}: the earlier bundle holds a file the later one lacks, and
    the other way round."""
    fields = version.split(".")
    later_version = ".".join(fields[:3] + [str(int(fields[3]) + 1)])
    releases = {}
    for name, release_version, only in (
            ("earlier", version, "earlier_only.txt"),
            ("later", later_version, "later_only.txt")):
        tree = os.path.join(WORK, name + "-bundle")
        shutil.copytree(bundle, tree)
        with open(os.path.join(tree, "data", "flutter_assets", only), "w") as f:
            f.write("only in the %s version\n" % name)
        result = run([sys.executable, os.path.join(
            source, "host", "installer", "make_release.py"),
            "--bundle", tree, "--version", release_version, "--epoch", epoch,
            "--output", os.path.join(WORK, name)],
            env=dict(os.environ, VELMO_SIGN_CERT="", VELMO_SIGN_KEY=""))
        check(result.returncode == 0, "make_release failed: " + result.stdout)
        releases[name] = (tree, os.path.join(
            WORK, name, "velmo-%s-x64.msi" % release_version))
    return releases, later_version


def check_install(prefix, peer, msi, bundle, msi_version):
    """Installs `msi`, checks what it installed and runs the demo on the
    installed velmo.exe; returns the heartbeat files it wrote, by name."""
    status, log = prefix.msiexec("/i", windows_path(msi))
    check(status == 0, "msiexec /i exited with %d" % status)
    check_installed(prefix, bundle, msi_version)
    result = run([peer, "demo", "--bundle", prefix.install_dir,
                  "--timeout", "150"], timeout=240)
    check(result.returncode == 0 and result.stdout.rstrip().endswith(
        "demo: ok"), "the demo failed against the installed velmo.exe:\n"
        + result.stdout[-3000:])
    heartbeats = {name: open(os.path.join(prefix.heartbeat_dir, name),
                             "rb").read()
                  for name in os.listdir(prefix.heartbeat_dir)}
    check(heartbeats, "the installed velmo.exe wrote no heartbeat file")
    print("install: %s, its shortcut and its entry; the demo passes; %d "
          "heartbeat files" % (prefix.install_dir, len(heartbeats)))
    return heartbeats


def check_downgrade_refused(prefix, earlier_msi, later_bundle,
                            later_msi_version):
    status, log = prefix.msiexec("/i", windows_path(earlier_msi))
    # 1603, a fatal error; a Unix exit status keeps only its low byte.
    check(status & 0xFF == 1603 & 0xFF, "msiexec /i of the earlier version "
          "over the later one exited with %d, not 1603" % status)
    # The launch condition that carries the message stopped it: Windows logs
    # the message itself, Wine only the condition's failure.
    check(re.search(r"WIX_DOWNGRADE_DETECTED = \{", log) and (
        DOWNGRADE_MESSAGE in log or
        re.search(r"Action ended [0-9:]+: LaunchConditions\. Return value 0",
                  log)), "the refusal is not the downgrade condition's "
          "(msiexec log:\n%s)" % log[-3000:])
    check_installed(prefix, later_bundle, later_msi_version)
    print("downgrade: refused (%d) by the condition that says: %s" % (
        status, DOWNGRADE_MESSAGE))


def check_repair(prefix, msi, bundle):
    victim = os.path.join(prefix.install_dir, "gal_plugin.dll")
    os.remove(victim)
    # Repair: every file again, as msiexec /fa does on Windows (Wine's
    # msiexec takes /f for no package).
    status, log = prefix.msiexec("/i", windows_path(msi), "REINSTALL=ALL",
                                 "REINSTALLMODE=amus")
    check(status == 0, "the repair exited with %d" % status)
    check(os.path.exists(victim) and filecmp.cmp(
        victim, os.path.join(bundle, "gal_plugin.dll"), shallow=False),
        "repair did not restore gal_plugin.dll")
    print("repair: gal_plugin.dll restored")


def check_removal(prefix, msi, product_code, heartbeats):
    status, log = prefix.msiexec("/x", windows_path(msi))
    check(status == 0, "msiexec /x exited with %d" % status)
    left = [path for path in (prefix.install_dir, prefix.programs_dir,
                              prefix.shortcut) if os.path.exists(path)]
    check(not left, "left after removal: %s" % left)
    check(not prefix.uninstall_entries(), "the Add/Remove Programs entry is "
          "left after removal")
    for key in (r"HKCU\Software\Velmo",
                r"HKCU\Software\Microsoft\Installer\Products\%s" %
                pack_guid(product_code)):
        check(not prefix.registry(key), "%s is left after removal" % key)
    for name, data in heartbeats.items():
        path = os.path.join(prefix.heartbeat_dir, name)
        check(os.path.exists(path) and open(path, "rb").read() == data,
              "removal deleted or changed the heartbeat file %s" % name)
    print("remove: no file, shortcut or entry left; the heartbeat files kept")


def main():
    global WORK
    source, bundle, version, epoch, peer, WORK = sys.argv[1:7]
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    sys.path.insert(0, os.path.join(source, "host", "installer"))
    import make_release

    releases, later_version = make_releases(source, bundle, version, epoch)
    earlier_bundle, earlier_msi = releases["earlier"]
    later_bundle, later_msi = releases["later"]
    earlier_msi_version = make_release.installer_version(version)
    later_msi_version = make_release.installer_version(later_version)
    check_tables(earlier_msi, earlier_bundle, earlier_msi_version)

    prefix = Prefix()
    heartbeats = check_install(prefix, peer, earlier_msi, earlier_bundle,
                               earlier_msi_version)

    status, log = prefix.msiexec("/i", windows_path(later_msi))
    check(status == 0, "msiexec /i of the later version exited with %d" %
          status)
    later_code = check_installed(prefix, later_bundle, later_msi_version)
    print("upgrade: %s -> %s in place, one entry" % (
        earlier_msi_version, later_msi_version))

    check_downgrade_refused(prefix, earlier_msi, later_bundle,
                            later_msi_version)
    check_repair(prefix, later_msi, later_bundle)
    check_removal(prefix, later_msi, later_code, heartbeats)
    print("installer_test: ok")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print("installer_test: FAIL: %s" % failure, file=sys.stderr)
        sys.exit(1)
