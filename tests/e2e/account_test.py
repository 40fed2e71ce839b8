"""The real page in the real host against a loopback account service."""
import os
import stat
import sys
import time
import unittest

from harness import APP_ORIGIN, HostTestCase, StandIn, wait_for, window_info, x_windows
from settings_window import wait_drawn

EXECUTABLE = os.environ["LUMABAR_E2E_EXECUTABLE"]
ACCOUNT_PORT = int(os.environ["LUMABAR_E2E_ACCOUNT_PORT"])
CORS = {"Access-Control-Allow-Origin": APP_ORIGIN}


class AccountTest(HostTestCase):
    def start_with_hash(self, stored_hash):
        self.service = StandIn(ACCOUNT_PORT)
        self.addCleanup(self.service.close)
        self.service.route("GET", "/init", 200, {"access_token": "tok-1", "email": "a@b.example",
                                                 "token_time": 1700000000000, "extra": 1}, CORS)
        self.install_hash(stored_hash)
        return self.start(EXECUTABLE)

    def app_conf(self):
        try:
            with open(os.path.join(self.data_folder(), "app.conf")) as f:
                return f.read()
        except FileNotFoundError:  # the host has not created it yet
            return ""

    def test_settings_window_stores_the_token_and_no_other_window_asks(self):
        self.start_with_hash("ABC123")
        stored = wait_for(self.app_conf, what="app.conf to be written")
        self.assertEqual(stored, '{"token":"tok-1","token_time":1700000000000}')
        path = os.path.join(self.data_folder(), "app.conf")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        # The widget asks for a fresh token when it expands, its stored one being old: by then
        # the other windows' pages have long run their start, and asked, had they wanted to.
        self.wait_bubble()
        toggled = time.monotonic()
        self.toggle()
        wait_for(lambda: [c for c in self.service.seen() if c["at"] > toggled],
                 what="the widget's request")
        calls = self.service.seen()
        self.assertEqual([(c["method"], c["target"], c["at"] > toggled) for c in calls],
                         [("GET", "/init?hash=ABC123", False), ("GET", "/init?hash=ABC123", True)])
        self.assertEqual([c["headers"].get("Origin") for c in calls], [APP_ORIGIN] * 2)

    def test_a_hash_of_another_length_asks_nothing_at_start(self):
        self.start_with_hash("ABC12")
        self.service.route("GET", "/init", 404, b"", CORS)
        # The settings page, which alone asks at start, has long run its start once the window,
        # shown by a second start, is drawn. The widget asks when it expands, whatever the hash.
        self.wait_bubble()
        self.assertEqual(self.start(EXECUTABLE).wait(), 0)  # a second start shows the settings
        settings = wait_for(lambda: x_windows(self.hosts[0].pid).get("Settings"),
                            what="the settings")[0]
        wait_drawn(settings)
        self.toggle()
        wait_for(lambda: self.service.seen(), what="the widget's request")
        self.assertEqual([c["target"] for c in self.service.seen()], ["/init?hash=ABC12"])
        self.assertEqual(self.app_conf(), "")

    def wait_bubble(self):
        """Waits until the program shows its bubble: it is the one instance by then."""
        mini = wait_for(lambda: x_windows(self.hosts[0].pid).get("mini"), what="the bubble")[0]
        wait_for(lambda: window_info(mini)["map_state"] == "IsViewable", what="the bubble shown")

    def toggle(self):
        """Expands or collapses the widget through a second start, once the bubble shows."""
        self.wait_bubble()
        self.assertEqual(self.start(EXECUTABLE, argv=[EXECUTABLE, "--toggle"]).wait(), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
