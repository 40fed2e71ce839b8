"""The real page in the real host against a loopback account service."""
import os
import stat
import sys
import time
import unittest

from harness import APP_ORIGIN, HostTestCase, StandIn, wait_for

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
        time.sleep(2)  # time for the other windows to have asked, had they wanted to
        calls = self.service.seen("GET", "/init")
        self.assertEqual([c["target"] for c in calls], ["/init?hash=ABC123"])
        self.assertEqual(calls[0]["headers"].get("Origin"), APP_ORIGIN)
        self.assertEqual(self.service.seen("POST"), [])

    def test_a_hash_of_another_length_asks_nothing(self):
        self.start_with_hash("ABC12")
        time.sleep(4)
        self.assertEqual(self.service.seen(), [])
        self.assertEqual(self.app_conf(), "")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
