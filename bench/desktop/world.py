"""What the desktop benches run the program against: a fake player named spotify playing a
track with pink artwork, the Web API's search on loopback answering 20 tracks, and a home
whose install is registered and logged in."""
import json
import os
import time

from harness import StandIn
from player import FakePlayer, art_server

PINK = "ff0080"


class World:
    def __init__(self, config):
        # HTTPS, with the certificate that build trusts: artwork is taken from https only.
        self.art = art_server({"/art.svg": "#" + PINK}, (config["tls_cert"], config["tls_key"]))
        self.player = FakePlayer(config["fake_player"])
        self.player.set(track={"id": "/com/spotify/track/1", "title": "Bench Track",
                               "artists": ["Bench"], "art_url": self.art_url(),
                               "length_us": 215_000_000},
                        status="Playing", position_us=42_000_000)
        self.web_api = StandIn(config["web_api_port"], tls=(config["tls_cert"], config["tls_key"]))
        cors = {"Access-Control-Allow-Origin": "*", "Access-Control-Allow-Headers": "Authorization"}
        self.web_api.route("OPTIONS", "/v1/search/", 200, b"", cors)
        items = [{"uri": f"spotify:track:{n}", "name": f"Song {n}", "artists": [{"name": "Artist"}],
                  "album": {"images": [{"url": self.art_url()}]}} for n in range(20)]
        self.web_api.route("GET", "/v1/search/", 200, {"tracks": {"items": items}}, cors)

    def art_url(self):
        return f"https://127.0.0.1:{self.art.port}/art.svg"

    def close(self):
        self.player.stop()
        self.art.close()
        self.web_api.close()


def registered_home(home):
    """A home whose data folder holds an install hash and a fresh token: no request at start."""
    folder = os.path.join(home, ".local", "share", "com.lumabar")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "hash.conf"), "w") as f:
        f.write("ABC123")
    with open(os.path.join(folder, "app.conf"), "w") as f:
        f.write(json.dumps({"token": "bench", "token_time": int(time.time() * 1000)}))
    return home
