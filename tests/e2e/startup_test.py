"""Start-up of the real program: data folder, install hash, registration, first windows."""
import os
import stat
import subprocess
import sys
import unittest

from harness import (HostTestCase, StandIn, click_tray_item, tray_menu_items, tray_of,
                     wait_for, window_info, work_area, x_windows)

EXECUTABLE = os.environ["LUMABAR_E2E_EXECUTABLE"]
ACCOUNT_PORT = int(os.environ["LUMABAR_E2E_ACCOUNT_PORT"])


class StartupTest(HostTestCase):
    def setUp(self):
        super().setUp()
        self.serve_no_update()

    def windows_when_bubble_is_up(self, host):
        def bubble_mapped():
            windows = x_windows(host.pid)
            minis = windows.get("mini", [])
            # All three exist before any is shown; a query of the window tree during start-up has
            # been seen to miss one under load, so the next query decides.
            complete = all(label in windows for label in ("main", "Settings"))
            mapped = minis and window_info(minis[0])["map_state"] == "IsViewable"
            return windows if mapped and complete else None
        return wait_for(bubble_mapped, what="the three windows, the mini one mapped")

    def assert_only_bubble_shown(self, windows):
        mini = window_info(windows["mini"][0])
        self.assertEqual((mini["width"], mini["height"]), (105, 105))
        for label, size in (("main", (380, 520)), ("Settings", (680, 480))):
            self.assertIn(label, windows, f"window {label} was not created")
            info = window_info(windows[label][0])
            self.assertEqual(info["map_state"], "IsUnMapped", label)
            self.assertEqual((info["width"], info["height"]), size, label)

    def test_first_start_registers_once_and_shows_only_the_bubble(self):
        service = StandIn(ACCOUNT_PORT)
        self.addCleanup(service.close)
        service.route("POST", "/create_lumabar_user", 200, b"ignored body")
        old_umask = os.umask(0o027)
        try:
            host = self.start(EXECUTABLE)
        finally:
            os.umask(old_umask)
        self.assert_only_bubble_shown(self.windows_when_bubble_is_up(host))

        folder = self.data_folder()
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o750)
        for name in ("app.conf", "hash.conf"):
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(folder, name)).st_mode), 0o600, name)
        self.assertEqual(os.path.getsize(os.path.join(folder, "app.conf")), 0)
        with open(os.path.join(folder, "hash.conf"), "rb") as f:
            stored = f.read()
        self.assertRegex(stored.decode(), r"\A[A-Z0-9]{6}\Z")

        posts = service.seen()
        self.assertEqual(len(posts), 1)
        self.assertEqual(posts[0]["method"], "POST")
        self.assertEqual(posts[0]["path"], "/create_lumabar_user")
        self.assertEqual(posts[0]["headers"]["Content-Type"], "application/json")
        self.assertEqual(posts[0]["body"], b'{"hash":"' + stored + b'"}')
        self.assertEqual(host.stderr_lines(), [])

        # A second start finds the hash and asks nothing.
        host.stop()
        again = self.start(EXECUTABLE)
        self.windows_when_bubble_is_up(again)
        self.assertEqual(len(service.seen()), 1)

    def test_failed_registration_still_starts(self):
        cases = [("refused with 500", 500, r"^Error sending API request: Failed to send API request$"),
                 ("service down", None, r"^Error sending API request: .+")]
        for name, status, line in cases:
            with self.subTest(name):
                self.fresh_home()
                service = None
                if status is not None:
                    service = StandIn(ACCOUNT_PORT)
                    service.route("POST", "/create_lumabar_user", status)
                try:
                    host = self.start(EXECUTABLE)
                    self.assert_only_bubble_shown(self.windows_when_bubble_is_up(host))
                    errors = [l for l in host.stderr_lines() if l.startswith("Error sending")]
                    self.assertEqual(len(errors), 1, host.stderr_lines())
                    self.assertRegex(errors[0], line)
                    folder = self.data_folder()
                    self.assertTrue(os.path.exists(os.path.join(folder, "app.conf")))
                    self.assertFalse(os.path.exists(os.path.join(folder, "hash.conf")))
                    if service:
                        self.assertEqual(len(service.seen("POST")), 1)
                finally:
                    if service:
                        service.close()
                    host.stop()

    def test_file_where_the_data_folder_should_be(self):
        share = os.path.join(self.home, ".local", "share")
        os.makedirs(share)
        with open(os.path.join(share, "com.lumabar"), "w") as f:
            f.write("in the way")
        host = self.start(EXECUTABLE)
        self.assertEqual(host.wait(), 0)
        lines = host.stderr_lines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("Failed to create folder and file: "), lines[0])
        self.assertEqual(x_windows(host.pid), {})

    def test_help_version_and_an_unknown_option_answer_without_a_display_or_a_bus(self):
        # What a terminal over ssh may offer: no X, no Wayland, no session bus.
        bare = {"PATH": os.environ["PATH"], "HOME": self.home}
        options = r"(  --toggle .*\n(.*\n)*  --help .*\n  --version .*\n)"
        cases = [
            (["--help"], 0, r"\AUsage: lumabar \[--toggle \| --help \| --version\]\n(.*\n)*" + options, ""),
            (["--toggle", "--help"], 0, r"\AUsage: lumabar ", ""),
            (["--version"], 0, r"\Alumabar 0\.1\.3\n\Z", ""),
            (["--version", "--bogus"], 0, r"\Alumabar 0\.1\.3\n\Z", ""),
            (["--bogus"], 2, r"\A\Z", "lumabar: unknown option '--bogus'\nTry 'lumabar --help'.\n"),
            (["--toggle", "spotify"], 2, r"\A\Z",
             "lumabar: unexpected argument 'spotify'\nTry 'lumabar --help'.\n"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                done = subprocess.run([EXECUTABLE, *args], env=bare, capture_output=True,
                                      text=True, timeout=20)
                self.assertEqual((done.returncode, done.stderr), (status, err))
                self.assertRegex(done.stdout, out)
        self.assertEqual(os.listdir(self.home), [], "nothing is set up in HOME")

    def test_on_gnome_without_a_tray_host_the_settings_window_opens_at_start(self):
        self.install_hash()
        host = self.start(EXECUTABLE, env={"XDG_CURRENT_DESKTOP": "ubuntu:GNOME"})
        windows = self.windows_when_bubble_is_up(host)
        wait_for(lambda: window_info(windows["Settings"][0])["map_state"] == "IsViewable",
                 what="the settings window")
        wait_for(lambda: any("AppIndicator extension" in l for l in host.stderr_lines()),
                 what="the line about the tray")

    def test_tray_menu_shows_settings_and_quits(self):
        self.install_hash()
        host = self.start(EXECUTABLE)
        windows = self.windows_when_bubble_is_up(host)
        bus_name, items = wait_for(lambda: tray_of(host.pid), what="the tray menu")
        self.assertEqual([(label, keys) for _, label, keys in items],
                         [("Settings", ["Shift", "Super", "p"]), ("Quit", ["Super", "q"])])
        settings_id, quit_id = items[0][0], items[1][0]

        settings = windows["Settings"][0]
        click_tray_item(bus_name, settings_id)
        shown = wait_for(lambda: (lambda i: i if i["map_state"] == "IsViewable" else None)(
            window_info(settings)), what="the settings window to show")
        area_x, area_y, area_w, area_h = work_area()
        self.assertAlmostEqual(shown["x"] + shown["width"] / 2, area_x + area_w / 2, delta=2)
        self.assertAlmostEqual(shown["y"] + shown["height"] / 2, area_y + area_h / 2, delta=2)
        # Shown again while visible: nothing moves. The menu's answer to a read after the click
        # comes once the program has handled the click.
        click_tray_item(bus_name, settings_id)
        self.assertTrue(tray_menu_items(bus_name))
        self.assertEqual(window_info(settings), shown)

        # A close from the window manager only hides it; the tray brings it back.
        # The key goes to the window the window manager has made active: on a busy machine
        # that comes a little after the request.
        subprocess.run(["xdotool", "windowactivate", "--sync", settings], check=True)
        wait_for(lambda: subprocess.run(["xdotool", "getactivewindow"], capture_output=True,
                                        text=True).stdout.strip() == settings,
                 what="the settings window to be active")
        subprocess.run(["xdotool", "key", "alt+F4"], check=True)
        wait_for(lambda: window_info(settings)["map_state"] == "IsUnMapped",
                 what="the settings window to hide")
        click_tray_item(bus_name, settings_id)
        wait_for(lambda: window_info(settings)["map_state"] == "IsViewable",
                 what="the settings window to come back")

        click_tray_item(bus_name, quit_id)
        self.assertEqual(host.wait(), 0)
        self.assertEqual(host.stderr_lines(), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
