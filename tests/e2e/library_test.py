"""The heart in the expanded widget's header, against an HTTPS Web API stand-in: it fills when
clicked, saves and removes the track in the user's library, and asks to log in again where the
token may not."""
import json
import os
import sys
import time
import unittest

from harness import StandIn, wait_for, window_info, xdotool
from screen import Shot, light, near, save
from views import TRACK_ID, ViewTestCase, click

WEB_API_PORT = int(os.environ["LUMABAR_E2E_WEB_API_PORT"])
TLS = (os.environ["LUMABAR_E2E_TLS_CERT"], os.environ["LUMABAR_E2E_TLS_KEY"])
LIBRARY = "/v1/me/library"
CONTAINS = "/v1/me/library/contains"
TRACK_URI = "spotify:track:" + TRACK_ID.rsplit("/", 1)[1]
GREEN = (0x1E, 0xD7, 0x61)
GREY7 = (0x85, 0x85, 0x85)
# What the real service sends with every answer and to a preflight.
CORS = {"Access-Control-Allow-Origin": "*",
        "Access-Control-Allow-Headers": "Accept, Authorization, Content-Type, Origin",
        "Access-Control-Allow-Methods": "GET, POST, OPTIONS, PUT, DELETE, PATCH",
        "Access-Control-Max-Age": "604800"}
# Where the heart's shape is solid in the widget box: 10 px padding, the title line 8 px down.
HEART = (-21, 27)


class LibraryTest(ViewTestCase):
    def setUp(self):
        super().setUp()
        self.web_api = StandIn(WEB_API_PORT, tls=TLS)
        self.addCleanup(self.web_api.close)
        for path in (LIBRARY, CONTAINS):
            self.web_api.route("OPTIONS", path, 200, b"", CORS)
        self.web_api.route("PUT", LIBRARY, 200, b"", CORS)
        self.web_api.route("DELETE", LIBRARY, 200, b"", CORS)
        with open(os.path.join(self.data_folder(), "app.conf"), "w") as f:
            json.dump({"token": "tok-e2e", "token_time": int(time.time() * 1000)}, f)

    def calls(self, method, path=LIBRARY):
        return self.web_api.seen(method, path)

    def uris(self, method, path=LIBRARY):
        return [r["target"].split("uris=", 1)[1] for r in self.calls(method, path)]

    def expanded(self):
        self.start_player()
        _, mini, self.main = self.start_program()
        _, box = self.expand(mini, self.main)
        wait_for(lambda: self.calls("GET", CONTAINS), what="the library asked")
        return (box[2] + HEART[0], box[1] + HEART[1]), box

    def test_a_click_saves_the_track_and_a_second_removes_it(self):
        self.web_api.route("GET", CONTAINS, 200, [False], CORS)
        heart, box = self.expanded()
        self.assertEqual(self.uris("GET", CONTAINS), ["spotify%3Atrack%3A4uLU6hMCjMI75M1A2tKUQC"])
        self.assertEqual(self.calls("GET", CONTAINS)[0]["headers"].get("Authorization"),
                         "Bearer tok-e2e")
        # The answer shown: a white outline at full strength (while the library is unknown, the
        # heart is dimmed), not filled.
        x, y = heart
        wait_for(lambda: Shot().count(x - 11, y - 11, x + 11, y + 11, light) > 5,
                 what="the heart's outline")
        self.assertFalse(near(GREEN)(Shot().pixel(*heart)), "filled before it was saved")

        click(*heart)
        wait_for(lambda: near(GREEN)(Shot().pixel(*heart)), what="the heart filled")
        wait_for(lambda: self.calls("PUT"), what="the save")
        self.assertEqual(self.uris("PUT"), [TRACK_URI.replace(":", "%3A")])
        save(Shot(), "heart-saved", box)

        click(*heart)
        wait_for(lambda: self.calls("DELETE"), what="the removal")
        wait_for(lambda: not near(GREEN)(Shot().pixel(*heart)), what="the heart an outline again")
        self.assertEqual(len(self.calls("PUT")), 1)
        self.assertEqual(len(self.calls("GET", CONTAINS)), 1, "asked once for the track")

    def test_a_token_without_the_library_scopes_asks_to_log_in_again(self):
        self.web_api.route("GET", CONTAINS, 403,
                           {"error": {"status": 403, "message": "Insufficient client scope"}}, CORS)
        heart, box = self.expanded()
        # The grey words stand left of the heart on the title line.
        line = (box[0] + 80, heart[1] - 8, heart[0] - 12, heart[1] + 8)
        wait_for(lambda: Shot().count(*line, near(GREY7, 40)) > 20, what="the hint")
        click(*heart)
        self.assertFalse(near(GREEN)(Shot().pixel(*heart)))
        # Escape after the click collapses the widget: by the time it hides, a save the click
        # had sent would have arrived.
        xdotool("key", "Escape")
        wait_for(lambda: window_info(self.main)["map_state"] == "IsUnMapped", what="it to hide")
        self.assertEqual(self.calls("PUT") + self.calls("DELETE"), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
