"""The search panel in the real program: an HTTPS Web API stand-in, keys, and the player."""
import json
import os
import sys
import time
import unittest

from harness import APP_ORIGIN, StandIn, wait_for
from screen import Shot
from views import ViewTestCase, click, still, xdotool

WEB_API_PORT = int(os.environ["LUMABAR_E2E_WEB_API_PORT"])
TLS = (os.environ["LUMABAR_E2E_TLS_CERT"], os.environ["LUMABAR_E2E_TLS_KEY"])
SEARCH = "/v1/search/"
# What the real service sends with every answer and to a preflight.
CORS = {"Access-Control-Allow-Origin": "*",
        "Access-Control-Allow-Headers": "Accept, Authorization, Content-Type, Origin",
        "Access-Control-Allow-Methods": "GET, POST, OPTIONS, PUT, DELETE, PATCH",
        "Access-Control-Max-Age": "604800"}


class SearchTest(ViewTestCase):
    def setUp(self):
        super().setUp()
        self.web_api = StandIn(WEB_API_PORT, tls=TLS)
        self.addCleanup(self.web_api.close)
        self.web_api.route("OPTIONS", SEARCH, 200, b"", CORS)
        items = [{"uri": f"spotify:track:row{n}", "name": f"Row {n}",
                  "artists": [{"name": f"Artist {n}"}],
                  "album": {"images": [{"url": self.art_url()}]}} for n in range(12)]
        self.web_api.route("GET", SEARCH, 200, {"tracks": {"items": items}}, CORS)

    def store_token(self, record):
        with open(os.path.join(self.data_folder(), "app.conf"), "w") as f:
            f.write(record)

    def searches(self):
        return self.web_api.seen("GET", SEARCH)

    def type_and_wait(self, text, count):
        xdotool("type", "--delay", 60, text)
        return wait_for(lambda: self.searches() if len(self.searches()) >= count else None,
                        what=f"search number {count}")

    def test_type_walk_play_and_a_refusal(self):
        now_ms = int(time.time() * 1000)
        self.store_token(json.dumps({"token": "tok-e2e", "token_time": now_ms}))
        player = self.start_player()
        host, mini, main = self.start_program()
        main_info, box = self.expand(mini, main)

        self.type_and_wait("a b", 1)
        grown = self.wait_box(main_info, (330, 465))
        self.assertEqual((grown[0], grown[1], grown[2]), (box[0], box[1], box[2]))

        # Down five times from the first row, then Return: the sixth row plays.
        for _ in range(5):
            xdotool("key", "Down")
        xdotool("key", "Return")
        self.assertEqual(player.wait_call("OpenUri")[-1], "OpenUri ('spotify:track:row5',)")
        # The keys came after the whole burst of typing, and the list they walked answered its
        # last letter: a burst is one search.
        searches = self.searches()
        self.assertEqual([s["target"] for s in searches], ["/v1/search/?type=track&q=a%20b"])
        self.assertEqual(searches[0]["headers"].get("Authorization"), "Bearer tok-e2e")
        self.assertEqual(searches[0]["headers"].get("Origin"), APP_ORIGIN)

        # A refused search leaves the list as it was.
        top = grown[1] + 205
        region = lambda shot: [shot.pixel(x, y) for y in range(top, grown[3] - 10)
                               for x in range(grown[0] + 10, grown[2] - 10)]
        before = still(region, "the rows' fade and the list's scroll to end")
        self.web_api.route("GET", SEARCH, 401,
                           {"error": {"status": 401, "message": "The access token expired"}}, CORS)
        # Refused, the token renewed (no account service here) and the search sent once more,
        # refused again: the last answer the page waits for.
        self.type_and_wait("c", 3)
        # Compared whole, not element by element: a diff of so many pixels takes minutes.
        self.assertTrue(still(region, "the list after the refusal") == before, "the list changed")
        self.assertEqual(self.wait_box(main_info, (330, 465)), grown)

        # The arrow closes the search and the box shrinks on screen, leaving nothing of the
        # list behind in the see-through window; opened again it stands at 200.
        arrow = (grown[0] + 23, grown[1] + 117)
        click(*arrow)
        self.assertEqual(self.wait_box(main_info, (330, 150))[:3], grown[:3])
        click(*arrow)
        self.assertEqual(self.wait_box(main_info, (330, 200))[:3], grown[:3])
        self.assertIsNone(host.process.poll())

    def test_without_a_token_the_search_goes_out_without_authorization(self):
        self.store_token("")
        self.start_player()
        host, mini, main = self.start_program()
        main_info, box = self.expand(mini, main)
        # As the service answers a search without a token.
        self.web_api.route("GET", SEARCH, 401,
                           {"error": {"status": 401, "message": "No token provided"}}, CORS)
        searches = self.type_and_wait("x", 1)
        self.assertEqual(searches[0]["target"], "/v1/search/?type=track&q=x")
        self.assertNotIn("Authorization", searches[0]["headers"])
        self.assertEqual(self.web_api.seen("OPTIONS"), [], "a plain GET needs no preflight")
        # Renewed once and refused again: nothing to show, the box goes back to the open search,
        # with a grey word at the end of the field.
        wait_for(lambda: len(self.searches()) >= 2, what="the search once more after the renewal")
        grown = self.wait_box(main_info, (330, 200))
        self.assertEqual(grown[:3], box[:3])
        # Inside the field, clear of its border and of the typed text: only the hint is lighter
        # than the field's own grey (47), and no lighter than its #858585. It shows once the
        # last answer is in: no third search after it.
        hint = lambda p: max(p) - min(p) < 8 and 90 <= p[0] <= 0x88
        inside = (grown[2] - 140, grown[3] - 50, grown[2] - 26, grown[3] - 30)
        wait_for(lambda: Shot().count(*inside, hint) > 20, what="the hint at the end of the field")
        self.assertEqual(len(self.searches()), 2)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
