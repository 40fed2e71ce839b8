"""The updater in the real program: a copy installed in a folder of the test's, a loopback
update service serving releases that the release signer published."""
import base64
import hashlib
import json
import os
import platform
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

from harness import UPDATE_CHECK_PATH, HostTestCase, PageDriver, StandIn, wait_for, x_windows

EXECUTABLE = os.environ["LUMABAR_E2E_EXECUTABLE"]
TEST_HOST = os.environ["LUMABAR_E2E_TEST_HOST"]
UPDATE_PORT = int(os.environ["LUMABAR_E2E_UPDATE_PORT"])
SECRET_KEY = os.environ["LUMABAR_E2E_UPDATER_SECRET_KEY"]
SIGN_RELEASE = os.environ["LUMABAR_E2E_SIGN_RELEASE"]

BASE_URL = f"http://127.0.0.1:{UPDATE_PORT}"
OFFER_TITLE = "A new version of Lumabar is available! "
RESTART_TITLE = "Ready to Restart"
# The "new version": it only leaves a mark where its HOME is.
NEW_VERSION = b'#!/bin/sh\necho "new version started" > "$HOME/started"\n' + b"#" * 4000 + b"\n"


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def x(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.strip()


class UpdaterTest(HostTestCase):
    def setUp(self):
        super().setUp()
        self.service = StandIn(UPDATE_PORT)
        self.addCleanup(self.service.close)
        self.install_hash()
        self.install = self.temp_folder("lumabar-install-")
        self.releases = self.temp_folder("lumabar-releases-")

    def temp_folder(self, prefix):
        folder = tempfile.mkdtemp(prefix=prefix)
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def installed_copy(self, executable=EXECUTABLE):
        path = os.path.join(self.install, "lumabar")
        shutil.copy2(executable, path)
        return path

    def publish(self, version="0.2.0", secret_key=SECRET_KEY, content=NEW_VERSION):
        """Signs content as a release with the release signer; serves its manifest and file."""
        built = os.path.join(self.releases, "built")
        with open(built, "wb") as f:
            f.write(content)
        subprocess.run([SIGN_RELEASE, "--executable", built, "--version", version,
                        "--notes", "Faster search.\nFewer bugs.", "--secret-key", secret_key,
                        "--releases", self.releases, "--base-url", BASE_URL,
                        "--arch", platform.machine()],
                       check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(self.releases, "linux.json")) as f:
            manifest = json.load(f)
        entry = manifest["platforms"][f"linux-{platform.machine()}"]
        name = entry["url"].rsplit("/", 1)[1]
        self.assertEqual(entry["url"], f"{BASE_URL}/lumabar/releases/{name}")
        with open(os.path.join(self.releases, "files", name), "rb") as f:
            served = f.read()
        self.service.route("GET", UPDATE_CHECK_PATH, 200, manifest)
        self.service.route("GET", f"/lumabar/releases/{name}", 200, served)
        return manifest, name, served

    def dialogs(self, host, title):
        """The windows of host with exactly this title (xdotool's names lose trailing blanks)."""
        found = []
        for wid in x_windows(host.pid).get(title.strip(), []):
            name = subprocess.run(["xprop", "-id", wid, "_NET_WM_NAME"], capture_output=True,
                                  text=True).stdout.split(" = ", 1)[-1].strip()
            if name == json.dumps(title):
                found.append(wid)
        return found

    def dialog(self, host, title):
        return wait_for(lambda: (self.dialogs(host, title) or [None])[0],
                        what=f'the dialog "{title}"')

    def assert_in_front_with_focus(self, wid):
        state = subprocess.run(["xprop", "-id", wid, "_NET_WM_STATE"], capture_output=True,
                               text=True).stdout
        self.assertIn("_NET_WM_STATE_ABOVE", state)
        wait_for(lambda: x("getactivewindow") == wid, what="the dialog to take the focus")

    def answer(self, host, title, key):
        wid = self.dialog(host, title)
        self.assert_in_front_with_focus(wid)
        x("key", key)
        wait_for(lambda: not self.dialogs(host, title), what=f'"{title}" to close')

    def test_a_newer_signed_release_is_installed_and_restarted(self):
        manifest, name, served = self.publish()
        executable = self.installed_copy()
        old_mode = stat.S_IMODE(os.stat(executable).st_mode)
        host = self.start(executable)

        self.answer(host, OFFER_TITLE, "alt+y")
        wait_for(lambda: digest(executable) == hashlib.sha256(served).hexdigest(),
                 what="the executable to be replaced")
        self.dialog(host, RESTART_TITLE)
        with open(executable, "rb") as f:
            self.assertEqual(f.read(), NEW_VERSION)
        self.assertEqual(stat.S_IMODE(os.stat(executable).st_mode), old_mode)
        self.assertEqual(os.listdir(self.install), ["lumabar"])
        self.assertEqual([r["path"] for r in self.service.seen()],
                         [UPDATE_CHECK_PATH, f"/lumabar/releases/{name}"])

        self.answer(host, RESTART_TITLE, "alt+y")
        self.assertEqual(host.wait(), 0)
        started = os.path.join(self.home, "started")
        wait_for(lambda: os.path.exists(started), what="the new version to start")
        self.assertEqual(host.stderr_lines(), [])

    def test_a_release_that_fails_its_check_replaces_nothing(self):
        other_key = os.path.join(self.temp_folder("lumabar-other-key-"), "key")
        subprocess.run(["minisign", "-G", "-W", "-p", other_key + ".pub", "-s", other_key],
                       check=True, stdout=subprocess.DEVNULL)

        def bad_signature():
            manifest, name, served = self.publish()
            entry = manifest["platforms"][f"linux-{platform.machine()}"]
            lines = base64.b64decode(entry["signature"]).split(b"\n")
            signature = bytearray(base64.b64decode(lines[1]))
            signature[30] ^= 1
            lines[1] = base64.b64encode(bytes(signature))
            entry["signature"] = base64.b64encode(b"\n".join(lines)).decode()
            self.service.route("GET", UPDATE_CHECK_PATH, 200, manifest)

        def truncated():
            _, name, served = self.publish()
            self.service.route("GET", f"/lumabar/releases/{name}", 200, served[:len(served) // 2])

        cases = [("bad signature", bad_signature,
                  "Update failed: the signature does not match the downloaded file"),
                 ("truncated download", truncated,
                  "Update failed: the signature does not match the downloaded file"),
                 ("another key", lambda: self.publish(secret_key=other_key),
                  "Update failed: the signature was made with another key")]
        installed = digest(EXECUTABLE)
        for name, serve, error in cases:
            with self.subTest(name):
                self.install = self.temp_folder("lumabar-install-")
                serve()
                executable = self.installed_copy()
                host = self.start(executable)
                try:
                    self.answer(host, OFFER_TITLE, "alt+y")
                    wait_for(lambda: host.stderr_lines(), what="the update to end")
                    self.assertEqual(host.stderr_lines(), [error])
                    self.assertEqual(self.dialogs(host, RESTART_TITLE), [])
                    self.assertEqual(digest(executable), installed)
                    self.assertEqual(os.listdir(self.install), ["lumabar"])
                finally:
                    host.stop()  # the next one writes to the same log and grabs the same key

    def test_no_newer_version_shows_nothing_and_each_check_request_asks_again(self):
        executable = self.installed_copy(TEST_HOST)
        self.service.route("GET", UPDATE_CHECK_PATH, 204)
        host = self.start(executable)
        page = PageDriver(self.data_folder())
        wait_for(lambda: self.service.seen(), what="the check at start")

        def check_again():
            """Sends the check request until it reaches the service: one that comes while the
            last check is still finishing is dropped."""
            before = len(self.service.seen())
            def reached():
                page.value("settings", "event.emit", {"event": "updater:check"})
                try:
                    return wait_for(lambda: len(self.service.seen()) > before, timeout=1)
                except AssertionError:
                    return False
            wait_for(reached, timeout=20, what="a requested check to reach the service")

        for version in ("0.1.3", "v0.1.3+other.build", "0.1.2"):
            with self.subTest(version):
                manifest, _, _ = self.publish(version=version.lstrip("v").split("+")[0])
                manifest["version"] = version
                self.service.route("GET", UPDATE_CHECK_PATH, 200, manifest)
                # Had the last check shown a dialog, it would still be busy and this one dropped.
                check_again()
                self.assertEqual(self.dialogs(host, OFFER_TITLE), [])

        # A newer one is offered; No closes the dialog, changes nothing, and later checks go on.
        self.publish(version="0.2.0")
        check_again()
        self.answer(host, OFFER_TITLE, "alt+n")
        check_again()
        self.answer(host, OFFER_TITLE, "alt+n")
        self.assertEqual(digest(executable), digest(TEST_HOST))
        self.assertEqual([r["path"] for r in self.service.seen()], [UPDATE_CHECK_PATH] * 6)
        self.assertEqual(host.stderr_lines(), [])

    def test_an_install_folder_the_user_may_not_write_to_is_left_alone(self):
        self.publish()
        executable = self.installed_copy()
        if os.geteuid() == 0:
            # Root may write anywhere but to a read-only mount: one in a mount namespace of the
            # program's own, which ends with it.
            argv = ["unshare", "--mount", "sh", "-c",
                    'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && exec "$2"',
                    "sh", self.install, executable]
        else:
            os.chmod(self.install, 0o555)
            self.addCleanup(os.chmod, self.install, 0o755)
            argv = None
        host = self.start(executable, argv=argv)
        wait_for(lambda: host.stderr_lines(), what="the updater to give up")
        self.assertEqual(host.stderr_lines(), [
            f"Lumabar 0.2.0 is available, but {self.install} is not writable: update it with "
            "the package manager that installed it"])
        self.assertEqual(len(self.service.seen()), 1)
        self.assertEqual(self.dialogs(host, OFFER_TITLE), [])
        self.assertEqual(os.listdir(self.install), ["lumabar"])
        self.assertEqual(digest(executable), digest(EXECUTABLE))

    def test_an_executable_that_a_package_owns_is_left_to_the_package_manager(self):
        self.publish()
        executable = self.installed_copy()
        # dpkg-query, first on the PATH, says the copy belongs to a package, and writes down
        # what it was asked.
        tools = self.temp_folder("lumabar-tools-")
        asked = os.path.join(tools, "asked")
        with open(os.path.join(tools, "dpkg-query"), "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" > "{asked}"\necho "lumabar: $3"\n')
        os.chmod(os.path.join(tools, "dpkg-query"), 0o755)
        host = self.start(executable, env={"PATH": f"{tools}:{os.environ['PATH']}"})
        wait_for(lambda: host.stderr_lines(), what="the updater to give up")
        self.assertEqual(host.stderr_lines(), [
            f"Lumabar 0.2.0 is available, but {executable} belongs to a package: update it with "
            "the package manager that installed it"])
        with open(asked) as f:
            self.assertEqual(f.read().splitlines(), ["-S", "--", executable])
        self.assertEqual(self.dialogs(host, OFFER_TITLE), [])
        self.assertEqual([r["path"] for r in self.service.seen()], [UPDATE_CHECK_PATH])
        self.assertEqual(os.listdir(self.install), ["lumabar"])
        self.assertEqual(digest(executable), digest(EXECUTABLE))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
