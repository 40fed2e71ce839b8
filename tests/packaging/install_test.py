"""cmake --install into a temporary prefix: the tree, the launcher entry, the metainfo, and the
installed program starting from there."""
import configparser
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
from harness import HostTestCase, wait_for, window_info, x_windows  # noqa: E402

BUILD = os.environ["LUMABAR_BUILD_DIR"]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


class InstallTest(HostTestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="lumabar-prefix-")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix], check=True,
                       stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, True)

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_tree(self):
        installed = sorted(os.path.relpath(os.path.join(d, f), self.prefix)
                           for d, _, files in os.walk(self.prefix) for f in files)
        self.assertEqual(installed, [
            "bin/lumabar",
            "bin/lumabar-server",
            "share/applications/com.lumabar.desktop",
            "share/doc/lumabar/changelog.gz",
            "share/doc/lumabar/copyright",
            "share/icons/hicolor/128x128/apps/com.lumabar.png",
            "share/icons/hicolor/256x256/apps/com.lumabar.png",
            "share/icons/hicolor/32x32/apps/com.lumabar.png",
            "share/man/man1/lumabar-server.1.gz",
            "share/man/man1/lumabar.1.gz",
            "share/metainfo/com.lumabar.Lumabar.metainfo.xml",
        ])
        for program in ("lumabar", "lumabar-server"):
            self.assertTrue(os.access(self.path("bin", program), os.X_OK), program)
        for size in (32, 128, 256):
            icon = self.path("share", "icons", "hicolor", f"{size}x{size}", "apps", "com.lumabar.png")
            self.assertEqual(png_size(icon), (size, size))

    def test_launcher_entry_and_metainfo_validate(self):
        entry = self.path("share", "applications", "com.lumabar.desktop")
        check = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((check.returncode, check.stdout), (0, ""))
        parsed = configparser.ConfigParser(interpolation=None)
        parsed.optionxform = str
        parsed.read(entry)
        fields = parsed["Desktop Entry"]
        self.assertEqual({k: fields[k] for k in ("Name", "Comment", "Exec", "Icon", "Terminal")},
                         {"Name": "Lumabar", "Comment": "Spotify widget to control your music",
                          "Exec": "lumabar", "Icon": "com.lumabar", "Terminal": "false"})
        self.assertEqual(fields["Categories"].split(";")[:3], ["AudioVideo", "Audio", "Player"])

        metainfo = self.path("share", "metainfo", "com.lumabar.Lumabar.metainfo.xml")
        check = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo],
                               capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_installed_program_starts(self):
        folder = self.data_folder()
        os.makedirs(folder)
        with open(os.path.join(folder, "hash.conf"), "w") as f:
            f.write("ABC123")  # registered before: nothing is sent at start
        host = self.start(self.path("bin", "lumabar"))
        mini = wait_for(lambda: x_windows(host.pid).get("mini"), what="the bubble")[0]
        wait_for(lambda: window_info(mini)["map_state"] == "IsViewable", what="the bubble shown")
        self.assertIsNone(host.process.poll())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
