"""make package's Debian package: its fields and files, lintian's word on it, and, where this
test may (as root, with no lumabar installed), installed with apt, started, and removed."""
import glob
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
from harness import HostTestCase, StandIn, wait_for, window_info, x_windows  # noqa: E402

BUILD = os.environ["LUMABAR_BUILD_DIR"]
INSTALLED = "/usr/bin/lumabar"
# Where the default build finds its update service: the embedded one of make run.
UPDATE_PORT = 8788


def run(*cmd, **kw):
    return subprocess.run(list(cmd), capture_output=True, text=True, **kw)


def installed():
    return "install ok installed" in run("dpkg-query", "-W", "-f=${Status}", "lumabar").stdout


class PackageTest(HostTestCase):
    def test_package_builds_installs_starts_and_goes(self):
        for old in glob.glob(os.path.join(BUILD, "lumabar_*.deb")):
            os.remove(old)
        made = run("cpack", "-G", "DEB", cwd=BUILD)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        [deb] = glob.glob(os.path.join(BUILD, "lumabar_*.deb"))
        arch = run("dpkg", "--print-architecture").stdout.strip()
        self.assertEqual(os.path.basename(deb), f"lumabar_0.1.3_{arch}.deb")

        field = lambda name: run("dpkg-deb", "-f", deb, name).stdout.strip()
        self.assertEqual((field("Package"), field("Version"), field("Architecture")),
                         ("lumabar", "0.1.3", arch))
        depends = [d.strip().split(" ")[0] for d in field("Depends").split(",")]
        for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libayatana-appindicator3-1",
                        "libkeybinder-3.0-0", "libsodium23", "libcurl4"):
            self.assertIn(library, depends)
        files = sorted(line.split()[-1] for line in run("dpkg-deb", "-c", deb).stdout.splitlines()
                       if not line.startswith("d"))
        self.assertEqual(files, [
            "./usr/bin/lumabar", "./usr/share/applications/com.lumabar.desktop",
            "./usr/share/icons/hicolor/128x128/apps/com.lumabar.png",
            "./usr/share/icons/hicolor/256x256/apps/com.lumabar.png",
            "./usr/share/icons/hicolor/32x32/apps/com.lumabar.png",
            "./usr/share/metainfo/com.lumabar.Lumabar.metainfo.xml"])
        lintian = run("lintian", "--no-tag-display-limit", deb)
        print("lintian:\n" + (lintian.stdout.strip() or "(no findings)"), flush=True)

        if os.geteuid() != 0:
            self.skipTest("installing the package needs root")
        if installed():
            self.skipTest("a lumabar package is installed already; it is left alone")
        self.addCleanup(lambda: installed() and run("apt-get", "remove", "-y", "-qq", "lumabar"))
        setup = run("apt-get", "install", "-y", "-qq", "--no-install-recommends", deb,
                    env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})
        self.assertEqual(setup.returncode, 0, setup.stdout + setup.stderr)
        self.assertTrue(installed())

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
