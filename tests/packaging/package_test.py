"""make package's Debian package: its fields and files, its copyright file, changelogs and manual
pages, lintian's word on it, and, where this test may (as root, with no lumabar installed),
installed with apt, started, and removed."""
import glob
import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
from harness import HostTestCase, StandIn, wait_for, window_info, x_windows  # noqa: E402

BUILD = os.environ["LUMABAR_BUILD_DIR"]
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
INSTALLED = "/usr/bin/lumabar"
DOC = "usr/share/doc/lumabar"
MAN = "usr/share/man/man1"
# Where the default build finds its update service: the embedded one of make run.
UPDATE_PORT = 8788
DEP5 = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def run(*cmd, **kw):
    return subprocess.run(list(cmd), capture_output=True, text=True, **kw)


def installed():
    return "install ok installed" in run("dpkg-query", "-W", "-f=${Status}", "lumabar").stdout


def program_version():
    return run(os.path.join(BUILD, "lumabar"), "--version").stdout.split()[1]


def paragraphs(text):
    """deb822 paragraphs: each a dict of field to value, continuation lines joined by newlines."""
    found = []
    for block in re.split(r"\n\s*\n", text.strip()):
        fields, name = {}, None
        for line in block.split("\n"):
            if line.startswith((" ", "\t")):
                fields[name] += "\n" + line.strip()
            else:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        found.append(fields)
    return found


def words(text):
    """Text as a run of words, lowercase, any dash a hyphen, deb822's "." lines gone."""
    text = re.sub(r"[\u2010-\u2015]", "-", text.lower())
    return " ".join(w for w in text.split() if w != ".")


def licence_terms(path):
    """A licence file's terms, as the runs of text between its copyright notices and a short
    title line; and the holders those notices name."""
    with open(path, encoding="utf-8") as f:
        lines = [l for l in f.read().split("\n") if l.strip()]
    notice = re.compile(r"(?i)^\s*copyright\s+(\(c\)|©|\d)")
    title = "licen" in lines[0].lower() and len(lines[0].split()) < 6
    passages, holders = [[]], []
    for index, line in enumerate(lines):
        if notice.match(line) or (index == 0 and title):
            if notice.match(line):
                holders.append(words(re.sub(r"(?i)^\s*copyright\s+(\(c\)|©)?\s*", "", line)))
            passages.append([])
        else:
            passages[-1].append(line)
    return [words("\n".join(p)) for p in passages if p], holders


def bundled_npm_packages():
    """What npm installs for the page other than its build tools: what the page may bundle."""
    with open(os.path.join(SOURCE, "ui", "package-lock.json")) as f:
        lock = json.load(f)
    return sorted(path.split("node_modules/")[-1] for path, entry in lock["packages"].items()
                  if path.startswith("node_modules/") and not entry.get("dev")
                  and not entry.get("devOptional"))


def whatis(page):
    """The line under NAME, as man renders the page."""
    shown = run("man", "-l", page, env={**os.environ, "MANWIDTH": "200", "LC_ALL": "C.UTF-8"})
    lines = shown.stdout.split("\n")
    return lines[lines.index("NAME") + 1].strip()


def tagged_entries(page):
    """A manual page's tagged paragraphs (.TP) by section: {section: {tag word, ...}}."""
    with gzip.open(page, "rt", encoding="utf-8") as f:
        lines = f.read().split("\n")
    sections, section = {}, None
    for previous, line in zip([""] + lines, lines):
        if line.startswith(".SH "):
            section = line[4:].strip('"')
            sections[section] = set()
        elif previous == ".TP" and section:
            # The tag's arguments but its punctuation and the placeholders set apart by a
            # leading space: `.BR client_id ", " client_secret_file`, `.BI \-\-config " FILE"`.
            arguments = re.findall(r'"([^"]*)"|(\S+)', line.split(" ", 1)[1])
            sections[section].update(
                a.replace("\\-", "-") for quoted, plain in arguments for a in [quoted or plain]
                if re.match(r"^[\w\\]", a))
    return sections


class PackageTest(HostTestCase):
    @classmethod
    def setUpClass(cls):
        for old in glob.glob(os.path.join(BUILD, "lumabar_*.deb")):
            os.remove(old)
        made = run("cpack", "-G", "DEB", cwd=BUILD)
        assert made.returncode == 0, made.stdout + made.stderr
        [cls.deb] = glob.glob(os.path.join(BUILD, "lumabar_*.deb"))
        cls.root = tempfile.mkdtemp(prefix="lumabar-deb-")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, True)

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).stdout.strip()

    def unpacked(self, *parts):
        return os.path.join(self.root, *parts)

    def test_fields_and_files(self):
        arch = run("dpkg", "--print-architecture").stdout.strip()
        self.assertEqual(os.path.basename(self.deb), f"lumabar_0.1.3-1_{arch}.deb")
        self.assertEqual((self.field("Package"), self.field("Version"), self.field("Architecture")),
                         ("lumabar", "0.1.3-1", arch))
        depends = [d.strip().split(" ")[0] for d in self.field("Depends").split(",")]
        for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libayatana-appindicator3-1",
                        "libkeybinder-3.0-0", "libsodium23", "libcurl4", "libsqlite3-0", "libpq5"):
            self.assertIn(library, depends)
        files = sorted(line.split()[-1] for line in run("dpkg-deb", "-c", self.deb).stdout.splitlines()
                       if not line.startswith("d"))
        self.assertEqual(files, [
            "./usr/bin/lumabar", "./usr/bin/lumabar-server",
            "./usr/share/applications/com.lumabar.desktop",
            f"./{DOC}/changelog.Debian.gz", f"./{DOC}/changelog.gz", f"./{DOC}/copyright",
            "./usr/share/icons/hicolor/128x128/apps/com.lumabar.png",
            "./usr/share/icons/hicolor/256x256/apps/com.lumabar.png",
            "./usr/share/icons/hicolor/32x32/apps/com.lumabar.png",
            f"./{MAN}/lumabar-server.1.gz", f"./{MAN}/lumabar.1.gz",
            "./usr/share/metainfo/com.lumabar.Lumabar.metainfo.xml"])

    def test_copyright_covers_the_program_and_what_the_page_bundles(self):
        with open(self.unpacked(DOC, "copyright"), encoding="utf-8") as f:
            header, *rest = paragraphs(f.read())
        self.assertEqual(header["Format"], DEP5)
        stanzas = {p["Files"]: p for p in rest if "Files" in p}
        texts = {p["License"].split("\n", 1)[0]: p["License"] for p in rest if "Files" not in p}

        def terms_of(stanza):
            """The stanza's licence text, its stand-alone paragraph's, and a common licence named."""
            name = stanza["License"].split("\n", 1)[0]
            text = stanza["License"] + "\n" + texts.get(name, "")
            for common in re.findall(r"/usr/share/common-licenses/[\w.+-]*[\w+-]", text):
                with open(common, encoding="utf-8") as f:
                    text += "\n" + f.read()
            return words(text)

        covered = [("*", os.path.join(SOURCE, "LICENSE"), None)]
        for name in bundled_npm_packages():
            folder = os.path.join(SOURCE, "ui", "node_modules", name)
            [licence] = [p for p in glob.glob(os.path.join(folder, "*"))
                         if re.match(r"(?i)licen[cs]e", os.path.basename(p))]
            with open(os.path.join(folder, "package.json")) as f:
                version = json.load(f)["version"]
            covered.append((f"ui/node_modules/{name}/*", licence, f"{name} {version}"))
        self.assertEqual(sorted(stanzas), sorted(pattern for pattern, _, _ in covered))
        for pattern, licence, named in covered:
            with self.subTest(pattern):
                stanza = stanzas[pattern]
                terms, holders = licence_terms(licence)
                for passage in terms:
                    self.assertTrue(passage in terms_of(stanza),
                                    f"the copyright file lacks {passage[:200]}")
                for holder in holders:
                    self.assertIn(holder, words(stanza["Copyright"]))
                if named:  # the version the lock file gives, so a change of it is seen here
                    self.assertIn(named, stanza["Comment"])

    def test_changelogs_are_of_this_version(self):
        version = program_version()
        with gzip.open(self.unpacked(DOC, "changelog.Debian.gz"), "rt") as f:
            debian = f.read()
        with tempfile.NamedTemporaryFile("w", suffix=".changelog") as f:
            f.write(debian)
            f.flush()
            parsed = run("dpkg-parsechangelog", "-l", f.name)
        self.assertEqual(parsed.returncode, 0, parsed.stderr)
        fields = paragraphs(parsed.stdout)[0]
        self.assertEqual((fields["Source"], fields["Version"]), ("lumabar", self.field("Version")))
        self.assertEqual(fields["Version"].rsplit("-", 1)[0], version)

        with gzip.open(self.unpacked(DOC, "changelog.gz"), "rt") as f:
            upstream = f.read()
        with open(os.path.join(SOURCE, "CHANGELOG.md"), encoding="utf-8") as f:
            self.assertEqual(upstream, f.read())
        # Keep a Changelog: releases newest first, each with its date, and only its kinds of change.
        releases = re.findall(r"^## \[([^\]]+)\](?: - (\d{4}-\d{2}-\d{2}))?$", upstream, re.M)
        self.assertEqual(len(releases), len(re.findall(r"^## ", upstream, re.M)))
        dated = [(v, d) for v, d in releases if v != "Unreleased"]
        self.assertTrue(all(d for _, d in dated))
        self.assertEqual(dated[0][0], version)
        with open(self.unpacked("usr/share/metainfo/com.lumabar.Lumabar.metainfo.xml")) as f:
            self.assertIn(f'<release version="{version}" date="{dated[0][1]}"', f.read())
        kinds = set(re.findall(r"^### (.*)$", upstream, re.M))
        self.assertLessEqual(kinds, {"Added", "Changed", "Deprecated", "Removed", "Fixed", "Security"})

    def test_manual_pages_render_and_name_what_the_programs_take(self):
        pages = {name: self.unpacked(MAN, f"{name}.1.gz") for name in ("lumabar", "lumabar-server")}
        for name, page in pages.items():
            with self.subTest(name):
                check = run("man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page,
                            env={**os.environ, "MANWIDTH": "80", "LC_ALL": "C.UTF-8"})
                self.assertEqual((check.returncode, check.stderr), (0, ""))
                self.assertRegex(whatis(page), rf"^{name} - \w")

        # Every option the program's help names, and no other; the data folder's files.
        tags = tagged_entries(pages["lumabar"])
        helped = re.findall(r"^  (--\S+)", run(os.path.join(BUILD, "lumabar"), "--help").stdout, re.M)
        self.assertEqual(tags["OPTIONS"], set(helped))
        self.assertLessEqual({"hash.conf", "app.conf", "prefs.conf"}, tags["FILES"])

        # Every key of the server's config that the README's table names, each one the server
        # knows: alone and of the wrong kind, it is refused for its value, never as unknown.
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        table = readme[readme.index("| key | default | what it is |"):]
        table = table[:table.index("\n\n")]
        keys = {key for cell in re.findall(r"^\s*\| ([^|]+) \|", table, re.M)
                for key in re.findall(r"`([a-z_]+)`", cell)}
        self.assertEqual(tagged_entries(pages["lumabar-server"])["CONFIGURATION"], keys)
        with tempfile.TemporaryDirectory() as folder:
            config = os.path.join(folder, "config.json")
            for key in sorted(keys) + ["no_such_key"]:
                with open(config, "w") as f:
                    json.dump({key: {"of": "no key's kind"}}, f)
                said = run(os.path.join(BUILD, "lumabar-server"), "--config", config, timeout=20)
                self.assertEqual(said.returncode, 1, key)
                self.assertEqual("unknown key" in said.stderr, key == "no_such_key", said.stderr)

    def test_lintian_finds_no_error_and_only_warnings_the_readme_explains(self):
        lintian = run("lintian", "--no-tag-display-limit", self.deb)
        print("lintian:\n" + (lintian.stdout.strip() or "(no findings)"), flush=True)
        findings = [l.split() for l in lintian.stdout.splitlines() if re.match(r"^[EW]: ", l)]
        self.assertEqual([f for f in findings if f[0] == "E:"], [])
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        for _, _, tag, *_ in findings:
            self.assertIn(f"`{tag}`", readme, f"lintian's {tag} is not explained in the README")

    def test_package_installs_starts_and_goes(self):
        if os.geteuid() != 0:
            self.skipTest("installing the package needs root")
        if installed():
            self.skipTest("a lumabar package is installed already; it is left alone")
        self.addCleanup(lambda: installed() and run("apt-get", "remove", "-y", "-qq", "lumabar"))
        setup = run("apt-get", "install", "-y", "-qq", "--no-install-recommends", self.deb,
                    env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})
        self.assertEqual(setup.returncode, 0, setup.stdout + setup.stderr)
        self.assertTrue(installed())
        self.assertEqual(run(INSTALLED, "--version").stdout, "lumabar 0.1.3\n")
        for name in ("lumabar", "lumabar-server"):
            self.assertEqual(run("man", "-w", name).stdout.strip(), f"/{MAN}/{name}.1.gz")

        # A newer release on offer: the package's executable is left to apt, without a question.
        service = StandIn(UPDATE_PORT)
        self.addCleanup(service.close)
        service.route("GET", "/lumabar/updates/linux/0.1.3", 200, {
            "version": "9.9.9", "notes": "", "platforms": {f"linux-{os.uname().machine}": {
                "url": f"http://127.0.0.1:{UPDATE_PORT}/lumabar/releases/x", "signature": "x"}}})
        os.makedirs(self.data_folder())
        with open(os.path.join(self.data_folder(), "hash.conf"), "w") as f:
            f.write("ABC123")
        host = self.start(INSTALLED)
        mini = wait_for(lambda: x_windows(host.pid).get("mini"), what="the bubble")[0]
        wait_for(lambda: window_info(mini)["map_state"] == "IsViewable", what="the bubble shown")
        line = wait_for(lambda: [l for l in host.stderr_lines() if "9.9.9" in l],
                        what="the updater's word on the offered release")
        self.assertEqual(line, ["Lumabar 9.9.9 is available, but /usr/bin/lumabar belongs to a "
                                "package: update it with the package manager that installed it"])
        self.assertEqual(service.seen("GET", "/lumabar/releases/x"), [])
        self.assertEqual([t for t, _ in x_windows(host.pid).items() if t.startswith("A new")], [])
        host.stop()

        removed = run("apt-get", "remove", "-y", "-qq", "lumabar")
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        self.assertFalse(installed())
        self.assertFalse(os.path.exists(INSTALLED))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
