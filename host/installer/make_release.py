#!/usr/bin/env python3
"""Makes the release of a bundle: the per-user MSI a Windows user installs,
and the debug files of our binaries in an archive of their own.

    make_release.py --bundle DIR --version 5.0.0.51 --epoch SECONDS
                    --output DIR [--own NAME ...] [--debug-files FILE ...]

writes into the output folder:
    velmo-<version>-x64.msi        installs into %LOCALAPPDATA%\\Programs\\Velmo
    velmo-<version>-x64-debug.tar.xz

The MSI's file list is the bundle's own, read when the MSI is made. With
VELMO_SIGN_CERT (a PEM certificate, chain allowed) and VELMO_SIGN_KEY (its PEM
private key) in the environment, the binaries named by --own (ours, not parts
of a drop) are signed before they go into the MSI, and then the MSI, with
SHA-256 digests (osslsigncode); without them the release is unsigned and says
so in one line. The key may be encrypted: its passphrase comes from
VELMO_SIGN_KEY_PASSWORD (any bytes), which is taken out of the environment at
the start and reaches osslsigncode through a pipe alone.

Reproducible: the same bundle and epoch give the same bytes. Every file goes
in with the epoch as its time, the MSI is made with the clock held at the
epoch (faketime), and its package code and component codes are derived from
what it holds, so an unsigned MSI built twice is byte-identical.
"""

import argparse
import datetime
import hashlib
import os
import shutil
import subprocess
import sys
import tarfile
import uuid
from xml.sax.saxutils import quoteattr

PRODUCT = "Velmo"
PUBLISHER = "Velmo"
# The one upgrade code of every Velmo MSI: a later version replaces an earlier
# one in place. Never change it.
UPGRADE_CODE = "F9D1A7AA-CAB8-462E-BBEE-E4B5BBAA7F0A"
# The namespace from which the product, package and component codes derive.
NAMESPACE = uuid.UUID("bb74ba1f-63ec-415e-afcb-ee7453a11577")
DOWNGRADE_MESSAGE = ("A newer version of Velmo is already installed. Remove it "
                     "first to install this one.")


def fail(text):
    print("release: " + text, file=sys.stderr)
    sys.exit(1)


def installer_version(version):
    """The MSI product version of a MAJOR.MINOR.PATCH.TWEAK version.

    Windows Installer compares only the first three fields, the third of at
    most 65535, so PATCH and TWEAK share the third: MAJOR.MINOR.(PATCH * 1000 +
    TWEAK). Any later version, a new build number (TWEAK) included, maps to a
    later product version while TWEAK stays below 1000 and PATCH below 66.
    """
    try:
        fields = [int(field) for field in version.split(".")]
    except ValueError:
        fail("version '%s' is not MAJOR.MINOR.PATCH.TWEAK" % version)
    if not 1 <= len(fields) <= 4 or min(fields) < 0:
        fail("version '%s' is not MAJOR.MINOR.PATCH.TWEAK" % version)
    major, minor, patch, tweak = fields + [0] * (4 - len(fields))
    if major > 255 or minor > 255 or patch > 65 or tweak > 999:
        fail("version '%s' does not fit an installer version: MAJOR and MINOR "
             "at most 255, PATCH at most 65, TWEAK at most 999" % version)
    return "%d.%d.%d" % (major, minor, patch * 1000 + tweak)


def code(*parts):
    return str(uuid.uuid5(NAMESPACE, "\0".join(parts))).upper()


def identifier(prefix, relative):
    return "%s_%s" % (prefix, hashlib.sha256(relative.encode()).hexdigest()[:20])


def run(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, **kwargs)
    if result.returncode != 0:
        fail("%s failed:\n%s" % (" ".join(command), result.stdout.strip()))
    return result.stdout


def take_password():
    """The key's passphrase (VELMO_SIGN_KEY_PASSWORD) as the bytes it was
    given, whatever their encoding, or None; removed from the environment, so
    that no program the release runs inherits it."""
    return os.environb.pop(b"VELMO_SIGN_KEY_PASSWORD", None)


def sign(path, certificate, key, password):
    """Signs the file in place. The key's passphrase (bytes, or None for a key
    without one) reaches osslsigncode through a pipe, never its command line
    or environment; a time-stamp server (VELMO_SIGN_TIMESTAMP_URL) keeps the
    signature valid after the certificate expires."""
    signed = path + ".signed"
    command = ["osslsigncode", "sign", "-certs", certificate, "-key", key,
               "-h", "sha256", "-n", PRODUCT, "-in", path, "-out", signed]
    if os.environ.get("VELMO_SIGN_TIMESTAMP_URL"):
        command += ["-ts", os.environ["VELMO_SIGN_TIMESTAMP_URL"]]
    if password is None:
        run(command)
    else:
        read_end, write_end = os.pipe()
        try:
            os.write(write_end, password + b"\n")
            os.close(write_end)
            run(command + ["-readpass", "/dev/fd/%d" % read_end],
                pass_fds=(read_end,))
        finally:
            os.close(read_end)
    os.replace(signed, path)


def set_times(folder, epoch):
    for root, dirs, files in os.walk(folder, topdown=False):
        for name in files + dirs:
            os.utime(os.path.join(root, name), (epoch, epoch),
                     follow_symlinks=False)
    os.utime(folder, (epoch, epoch))


def content_digest(folder):
    """A digest of the folder's names and bytes."""
    digest = hashlib.sha256()
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            digest.update(os.path.relpath(path, folder).encode() + b"\0")
            with open(path, "rb") as f:
                digest.update(hashlib.sha256(f.read()).digest())
        for name in dirs:
            digest.update(os.path.relpath(os.path.join(root, name),
                                          folder).encode() + b"/\0")
    return digest.hexdigest()


def wxs_directory(folder, relative, indent, components):
    # Sources are named relative to the .wxs file's folder, where wixl runs:
    # it finds no file by an absolute name.
    """The <Directory> contents of one staged folder: a component per file
    (the file its key path, so repair restores a missing one) and one that
    removes the folder at uninstall, and creates it when it holds nothing."""
    lines = []
    pad = " " * indent
    entries = sorted(os.listdir(folder))
    files = [e for e in entries if not os.path.isdir(os.path.join(folder, e))]
    dirs = [e for e in entries if os.path.isdir(os.path.join(folder, e))]
    for name in files:
        file_relative = relative + name
        component = identifier("c", file_relative)
        components.append(component)
        lines.append('%s<Component Id="%s" Guid="%s" Win64="yes">' % (
            pad, component, code("component", file_relative)))
        lines.append('%s  <File Id="%s" Name=%s Source=%s KeyPath="yes"/>' % (
            pad, identifier("f", file_relative), quoteattr(name),
            quoteattr(os.path.join(PRODUCT, file_relative))))
        lines.append("%s</Component>" % pad)
    folder_component = identifier("d", relative)
    components.append(folder_component)
    lines.append('%s<Component Id="%s" Guid="%s" Win64="yes">' % (
        pad, folder_component, code("folder", relative)))
    if not entries:
        lines.append("%s  <CreateFolder/>" % pad)
    lines.append('%s  <RemoveFolder Id="%s" On="uninstall"/>' % (
        pad, identifier("r", relative)))
    lines.append("%s</Component>" % pad)
    for name in dirs:
        sub_relative = relative + name + "/"
        lines.append('%s<Directory Id="%s" Name=%s>' % (
            pad, identifier("dir", sub_relative), quoteattr(name)))
        lines.extend(wxs_directory(os.path.join(folder, name), sub_relative,
                                   indent + 2, components))
        lines.append("%s</Directory>" % pad)
    return lines


def write_wxs(path, staged, version, msi_version, product_code):
    components = []
    tree = wxs_directory(staged, "", 12, components)
    lines = [
        '<?xml version="1.0" encoding="utf-8"?>',
        '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">',
        '  <Product Id="%s" Name="%s" Language="1033" Version="%s"' % (
            product_code, PRODUCT, msi_version),
        '           Manufacturer="%s" UpgradeCode="%s">' % (
            PUBLISHER, UPGRADE_CODE),
        '    <Package InstallerVersion="500" Compressed="yes"'
        ' InstallScope="perUser"',
        '             Description="%s %s" Manufacturer="%s"/>' % (
            PRODUCT, version, PUBLISHER),
        '    <MajorUpgrade DowngradeErrorMessage=%s/>' % quoteattr(
            DOWNGRADE_MESSAGE),
        '    <Media Id="1" Cabinet="velmo.cab" EmbedCab="yes"/>',
        '    <Icon Id="velmo.ico" SourceFile="velmo.ico"/>',
        '    <Property Id="ARPPRODUCTICON" Value="velmo.ico"/>',
        '    <Directory Id="TARGETDIR" Name="SourceDir">',
        '      <Directory Id="LocalAppDataFolder">',
        '        <Directory Id="LocalProgramsFolder" Name="Programs">',
        # The Programs folder goes too, when nothing else is left in it.
        '          <Component Id="programs_folder" Guid="%s" Win64="yes">' %
        code("programs folder"),
        '            <RemoveFolder Id="remove_programs_folder" On="uninstall"/>',
        '          </Component>',
        '          <Directory Id="INSTALLDIR" Name="%s">' % PRODUCT,
    ]
    lines += tree
    lines += [
        '          </Directory>',
        '        </Directory>',
        '      </Directory>',
        '      <Directory Id="ProgramMenuFolder">',
        '        <Component Id="start_menu_shortcut" Guid="%s" Win64="yes">'
        % code("start menu shortcut"),
        '          <Shortcut Id="velmo_shortcut" Name="%s" Description="%s"' % (
            PRODUCT, PRODUCT),
        '                    Target="[INSTALLDIR]velmo.exe"'
        ' WorkingDirectory="INSTALLDIR"',
        '                    Icon="velmo.ico" IconIndex="0"/>',
        '          <RegistryValue Root="HKCU" Key="Software\\%s" Name='
        '"StartMenuShortcut"' % PRODUCT,
        '                         Type="integer" Value="1" KeyPath="yes"/>',
        '        </Component>',
        '      </Directory>',
        '    </Directory>',
        '    <Feature Id="Velmo" Level="1">',
    ]
    lines += ['      <ComponentRef Id="%s"/>' % c for c in
              components + ["programs_folder", "start_menu_shortcut"]]
    lines += ['    </Feature>', '  </Product>', '</Wix>', '']
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def write_debug_archive(path, files, epoch):
    def normalise(info):
        info.mtime = epoch
        info.uid = info.gid = 0
        info.uname = info.gname = ""
        info.mode = 0o644
        return info
    with tarfile.open(path + ".part", "w:xz", format=tarfile.GNU_FORMAT) as tar:
        for file in sorted(files, key=os.path.basename):
            tar.add(file, arcname=os.path.basename(file), filter=normalise)
    os.replace(path + ".part", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--own", nargs="*", default=[],
                        help="the bundle's binaries that are ours to sign")
    parser.add_argument("--debug-files", nargs="*", default=[])
    parser.add_argument("--epoch", type=int, required=True,
                        help="the time every file and the MSI get: the "
                             "commit's (SOURCE_DATE_EPOCH)")
    args = parser.parse_args()

    msi_version = installer_version(args.version)
    # A cabinet keeps DOS times, which start in 1980 (a day later, so that no
    # time zone takes it back).
    if args.epoch < 315619200:
        fail("the epoch %d lies before 1980-01-02, which an MSI's cabinet "
             "cannot hold" % args.epoch)
    if not os.path.isfile(os.path.join(args.bundle, "velmo.exe")):
        fail("no velmo.exe in the bundle %s" % args.bundle)
    certificate = os.environ.get("VELMO_SIGN_CERT")
    key = os.environ.get("VELMO_SIGN_KEY")
    password = take_password()
    if bool(certificate) != bool(key):
        fail("give both VELMO_SIGN_CERT and VELMO_SIGN_KEY, or neither")

    os.makedirs(args.output, exist_ok=True)
    work = os.path.join(args.output, "work")
    shutil.rmtree(work, ignore_errors=True)
    staged = os.path.join(work, PRODUCT)
    shutil.copytree(args.bundle, staged, symlinks=False)
    if certificate:
        for name in args.own:
            sign(os.path.join(staged, name), certificate, key, password)
    set_times(staged, args.epoch)

    base = "velmo-%s-x64" % args.version
    msi = os.path.join(args.output, base + ".msi")
    wxs = os.path.join(work, "velmo.wxs")
    digest = content_digest(staged)
    # The shortcut and the Add/Remove Programs entry show velmo.exe's own
    # icon 101, taken from the executable that is shipped.
    run(["wrestool", "--extract", "--type=14", "--name=101",
         "--output=" + os.path.join(work, "velmo.ico"),
         os.path.join(staged, "velmo.exe")])
    write_wxs(wxs, staged, args.version, msi_version,
              code("product", msi_version))
    # The clock held at the epoch: the summary information's dates and the
    # cabinet come out the same every time.
    held = datetime.datetime.fromtimestamp(
        args.epoch, datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S")
    environment = dict(os.environ, TZ="UTC")
    part = msi + ".part"
    run(["faketime", "-f", held, "wixl", "--arch", "x64", "--output",
         os.path.abspath(part), "velmo.wxs"], env=environment, cwd=work)
    run(["faketime", "-f", held, "msibuild", part, "-s", PRODUCT, PUBLISHER,
         "x64;1033", "{%s}" % code("package", msi_version, digest)],
        env=environment)
    if certificate:
        sign(part, certificate, key, password)
    os.replace(part, msi)

    write_debug_archive(os.path.join(args.output, base + "-debug.tar.xz"),
                        args.debug_files, args.epoch)
    print("release: %s (installer version %s), %s" % (
        msi, msi_version, "signed" if certificate else
        "unsigned: set VELMO_SIGN_CERT and VELMO_SIGN_KEY to sign"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
