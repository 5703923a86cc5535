#!/usr/bin/env python3
"""Makes the Windows packages with a test release URL and checks the winget
and Scoop manifests that come with them: their fields, that the three winget
files agree, that hashes and URLs are those of the packages, that what the
installer really writes under Wine is what they say, and that Scoop's
extract_dir and bin name a program in the zip that runs; that their
release date is the newest release's in NEWS.md. Made again into the same folder without a
release URL, cpack must say that it made no manifests, and none of the
first run's may be left: the folder's checksum files cover exactly the
files that are there.

    manifests.py CPACK BUILD_DIR PREFIX

Exits 77 (skipped) where makensis is missing.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import zipfile

from testlib import installer_status, release
from testlib.checklist import SKIP, answer, expecting, last_lines, scratch, ten_lines
from testlib.release import UNINSTALL_KEY, URL, sha256
from testlib.wine_prefix import fresh_prefix

MANIFEST_VERSION = "1.10.0"
UNINSTALL_ROOT = UNINSTALL_KEY.rsplit("\\", 1)[0]
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def fields(text):
    """Key: value pairs of a manifest, top level or in a list, by key; a key
    that stands more than once keeps every value."""
    found = {}
    for key, value in re.findall(r"^(?:- |  )?(\w+): (.+)$", text, re.MULTILINE):
        found.setdefault(key, []).append(value)
    return {key: values[0] if len(values) == 1 else values for key, values in found.items()}


def newest_release_day():
    """The day of the newest release in NEWS.md, which the manual gives too."""
    with open(os.path.join(SOURCE_DIR, "NEWS.md")) as f:
        return re.search(r"^## \S+ \((\d{4}-\d\d-\d\d)\)$", f.read(), re.MULTILINE).group(1)


def coverage_failures(folder):
    """Each file of FOLDER, cpack's own work folder aside, has a checksum
    file beside it that it matches, and each checksum file such a file."""
    failures = []
    for top, folders, names in os.walk(folder):
        folders[:] = [name for name in folders if name != "_CPack_Packages"]
        for name in names:
            path = os.path.join(top, name)
            shown = os.path.relpath(path, folder)
            if name.endswith(".sha256"):
                if not os.path.isfile(path[:-len(".sha256")]):
                    failures.append(f"{shown} is left, without the file it is for")
            elif not os.path.isfile(path + ".sha256"):
                failures.append(f"{shown} has no checksum file")
            else:
                with open(path + ".sha256") as f:
                    if f.read().split()[:1] != [sha256(path)]:
                        failures.append(f"{shown} does not match its checksum file")
    return failures


def cpack(cpack_command, build_dir, into, url):
    made = release.make(cpack_command, build_dir, into, url)
    if made.returncode != 0:
        sys.exit(f"cpack exited {made.returncode}:\n{last_lines(made.stdout + made.stderr)}")
    return made.stdout


def check_winget(made, version, date, expect):
    installer = os.path.join(made, release.FACTS.installer)
    folder = release.winget_folder(made)
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    wanted_names = sorted(name + suffix for name in
                          ("countloop.countloop.yaml", "countloop.countloop.installer.yaml",
                           "countloop.countloop.locale.en-US.yaml") for suffix in ("", ".sha256"))
    expect("the winget files", names, wanted_names)
    if names != wanted_names:
        return None
    manifests = {}
    for kind, name in (("version", "countloop.countloop.yaml"),
                       ("installer", "countloop.countloop.installer.yaml"),
                       ("defaultLocale", "countloop.countloop.locale.en-US.yaml")):
        path = os.path.join(folder, name)
        with open(path) as f:
            text = f.read()
        expect(f"{name}'s first line", text.splitlines()[0],
               "# yaml-language-server: $schema=https://aka.ms/winget-manifest."
               f"{kind}.{MANIFEST_VERSION}.schema.json")
        with open(path + ".sha256") as f:
            expect(f"{name}.sha256", f.read(), f"{sha256(path)}  {name}\n")
        manifests[kind] = fields(text)
        expect(f"{name}'s type and version",
               (manifests[kind].get("ManifestType"), manifests[kind].get("ManifestVersion")),
               (kind, MANIFEST_VERSION))
    for kind, found in manifests.items():
        expect(f"the {kind} manifest's package",
               (found.get("PackageIdentifier"), found.get("PackageVersion")),
               ("countloop.countloop", version))
    expect("the locales", manifests["version"].get("DefaultLocale"),
           manifests["defaultLocale"].get("PackageLocale"))
    installer_fields = manifests["installer"]
    for key, value in {"InstallerType": "nullsoft", "Scope": "user", "Architecture": "x86",
                       "InstallerUrl": URL + os.path.basename(installer),
                       "InstallerSha256": sha256(installer).upper(),
                       "ReleaseDate": date}.items():
        expect(f"the installer manifest's {key}", installer_fields.get(key), value)
    # Each status the installer fails with, as the template's FailWith
    # calls name them from installer_status.h, told to winget as that says.
    known = {status.name: status for status in installer_status.statuses()}
    with open(os.path.join(SOURCE_DIR, "packaging", "windows", "NSIS.template.in")) as f:
        used = {word: re.fullmatch(r"@CPACK_COUNTLOOP_STATUS_(\w+)@", word)
                for word in re.findall(r"insertmacro FailWith (\S+) ", f.read())}
    expect("the template's FailWith statuses that installer_status.h does not name",
           sorted(word for word, match in used.items() if not match or match[1] not in known), [])
    failing = sorted((known[match[1]].code, known[match[1]].winget)
                     for match in used.values() if match and match[1] in known)
    codes = installer_fields.get("InstallerReturnCode", [])
    responses = installer_fields.get("ReturnResponse", [])
    codes, responses = ([value] if not isinstance(value, list) else value
                        for value in (codes, responses))
    expect("the installer's exit statuses the manifest declares, with winget's responses",
           sorted(zip((int(code) for code in codes), responses)), failing)
    locale = manifests["defaultLocale"]
    for key in ("Publisher", "PackageName", "License", "ShortDescription"):
        expect(f"the locale manifest has {key}", key in locale, True)
    return installer, installer_fields


def check_written_entry(installer, installer_fields, prefix, expect):
    """What the installer writes under Wine is what the manifest says."""
    with fresh_prefix(prefix) as wine:
        expect("the install's exit status", wine.run("wine", installer, "/S").returncode, 0)
        keys = wine.run("wine", "reg", "query", UNINSTALL_ROOT).stdout.decode(errors="replace")
        names = [line.rsplit("\\", 1)[1] for line in keys.replace("\r", "").splitlines()
                 if line.startswith("HKEY_CURRENT_USER\\") and "\\Uninstall\\" in line]
        codes = installer_fields.get("ProductCode")
        codes = codes if isinstance(codes, list) else [codes]
        # The top-level ProductCode and AppsAndFeaturesEntries' own: winget
        # finds the install by either.
        expect("the ProductCodes, top level and the entry's, beside the keys written",
               codes, names * 2)
        entry = wine.values(UNINSTALL_KEY) or {}
        written = {key: entry.get(key, ("", None))[1]
                   for key in ("DisplayName", "Publisher", "DisplayVersion")}
        expect("AppsAndFeaturesEntries", {key: installer_fields.get(key) for key in written},
               written)


def check_scoop(made, version, launcher_env, expect):
    zip_path = os.path.join(made, release.FACTS.zip)
    path = os.path.join(made, "countloop.json")
    with open(path) as f:
        manifest = json.load(f)
    with open(path + ".sha256") as f:
        expect("countloop.json.sha256", f.read(), f"{sha256(path)}  countloop.json\n")
    for key, value in {"version": version, "license": "MIT",
                       "homepage": "https://downloads.example.org/",
                       "url": URL + os.path.basename(zip_path), "hash": sha256(zip_path)}.items():
        expect(f"Scoop's {key}", manifest.get(key), value)
    expect("Scoop's description", bool(manifest.get("description")), True)
    # A newer release is a folder beside this one, listed in the folder above.
    checkver = manifest.get("checkver", {})
    expect("Scoop's checkver url", checkver.get("url"), URL.rsplit("/", 2)[0] + "/")
    listed = re.search(checkver.get("regex", "$^"), '<a href="10.20.30/">10.20.30/</a>')
    expect("the version checkver reads from a listing", listed and listed.group(1), "10.20.30")
    update = manifest.get("autoupdate", {})
    expect("Scoop's autoupdate url, filled in",
           update.get("url", "").replace("$version", version), manifest.get("url"))
    expect("Scoop's autoupdate hash", update.get("hash"), {"url": "$url.sha256"})
    # Where Scoop would put the program, and that it runs from there.
    unpacked = os.path.join(os.path.dirname(made), "unpacked")
    with zipfile.ZipFile(zip_path) as archive:
        archive.extractall(unpacked)
    program = os.path.join(unpacked, manifest.get("extract_dir", ""), manifest.get("bin", ""))
    expect("extract_dir and bin name a file of the zip", os.path.isfile(program), True)
    if os.path.isfile(program):
        run = subprocess.run(["wine", program], capture_output=True, env=launcher_env,
                             stdin=subprocess.DEVNULL, timeout=60)
        expect("the program Scoop would run", (run.returncode, run.stdout),
               (0, ten_lines("windows")))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    cpack_command, build_dir, prefix = sys.argv[1:]
    if shutil.which("makensis") is None:
        print("makensis is not installed")
        return SKIP
    failures = []

    expect = expecting(failures)

    with scratch() as work:
        made = os.path.join(work, "release")
        cpack(cpack_command, build_dir, made, URL)
        version = release.FACTS.version
        winget = check_winget(made, version, newest_release_day(), expect)
        if winget:
            check_written_entry(*winget, prefix, expect)
        check_scoop(made, version, os.environ, expect)

        said = cpack(cpack_command, build_dir, made, "")
        expect("what cpack says without a release URL",
               "no winget or Scoop manifests" in said, True)
        expect("what is left of the manifests made with a release URL",
               sorted(name for name in os.listdir(made)
                      if name.startswith("manifests") or name.endswith(".json")
                      or name.endswith(".json.sha256")), [])
        failures += coverage_failures(made)
    return answer(failures)


if __name__ == "__main__":
    sys.exit(main())
