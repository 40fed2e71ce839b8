"""Takes the README's pictures of the bubble, the expanded widget and the Preferences page.

Run on a private display with a fake player: tests/support/with-display python3 scripts/screenshots.py
It writes docs/bubble.png and docs/widget.png (the top-right corner of the screen), logged in,
with the track saved in the library of a Web API stand-in, and docs/preferences.png.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
from harness import Host, StandIn, wait_for, window_info, work_area, x_windows, xdotool  # noqa: E402
from player import FakePlayer  # noqa: E402

ARTWORK = (b'<svg xmlns="http://www.w3.org/2000/svg" width="300" height="300">'
           b'<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">'
           b'<stop offset="0" stop-color="#f8b500"/><stop offset="1" stop-color="#e0245e"/>'
           b'</linearGradient></defs><rect width="300" height="300" fill="url(#g)"/>'
           b'<circle cx="150" cy="150" r="70" fill="none" stroke="#fff" stroke-width="14"/></svg>')


def shoot(path, width, height):
    area_x, area_y, area_w, _ = work_area()
    geometry = f"{width}x{height}+{area_x + area_w - width}+{area_y}"
    subprocess.run(["import", "-silent", "-window", "root", "-crop", geometry, "+repage", path],
                   check=True)


def shoot_window(path, window):
    at = window_info(window)
    geometry = f'{at["width"]}x{at["height"]}+{at["x"]}+{at["y"]}'
    subprocess.run(["import", "-silent", "-window", "root", "-crop", geometry, "+repage", path],
                   check=True)


def main():
    build = os.environ.get("LUMABAR_BUILD", os.path.join(root, "build"))
    out = os.path.join(root, "docs")
    with open(os.path.join(build, "bench", "desktop-bench.json")) as f:
        ports = json.load(f)
    # HTTPS with the certificate that build trusts: the program takes artwork from https only.
    tls = os.path.join(build, "tests", "e2e", "tls")
    certificate = (os.path.join(tls, "cert.pem"), os.path.join(tls, "key.pem"))
    art = StandIn(tls=certificate)
    art.route("GET", "/art.svg", 200, ARTWORK, {"Content-Type": "image/svg+xml"})
    # The track is in the user's library: the heart shows filled.
    cors = {"Access-Control-Allow-Origin": "*", "Access-Control-Allow-Headers": "Authorization"}
    web_api = StandIn(ports["web_api_port"], tls=certificate)
    web_api.route("OPTIONS", "/v1/me/library/contains", 200, b"", cors)
    web_api.route("GET", "/v1/me/library/contains", 200, [True], cors)
    player = FakePlayer(os.path.join(build, "tests", "mpris", "lumabar-fake-player"))
    player.set(track={"id": "/com/spotify/track/1", "title": "Harbour Lights",
                      "artists": ["The Quiet Hours"], "art_url": f"https://127.0.0.1:{art.port}/art.svg",
                      "length_us": 215_000_000}, status="Playing", position_us=83_000_000)
    home = tempfile.mkdtemp(prefix="lumabar-shots-")
    folder = os.path.join(home, ".local", "share", "com.lumabar")
    os.makedirs(folder)
    with open(os.path.join(folder, "hash.conf"), "w") as f:
        f.write("ABC123")  # registered: no request at start
    with open(os.path.join(folder, "app.conf"), "w") as f:
        json.dump({"token": "shots", "token_time": int(time.time() * 1000)}, f)
    # The build that talks to loopback only: no request leaves the machine.
    host = Host(os.path.join(build, "tests", "e2e", "lumabar-e2e"), home)
    try:
        mini = wait_for(lambda: x_windows(host.pid).get("mini"), what="the bubble")[0]
        wait_for(lambda: window_info(mini)["x"] + 105 == sum(work_area()[0:3:2]), what="top right")
        time.sleep(3)  # the first artwork poll, and the image loaded
        shoot(os.path.join(out, "bubble.png"), 140, 130)
        subprocess.run(["xdotool", "key", "ctrl+shift+space"], check=True)
        time.sleep(3)  # grown, faded in, the first position poll
        shoot(os.path.join(out, "widget.png"), 360, 200)
        # Collapsed and hidden again, then a second start shows the running one's settings
        # window; its fourth tab.
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        time.sleep(2.5)
        Host(os.path.join(build, "tests", "e2e", "lumabar-e2e"), home).wait()
        settings = wait_for(lambda: x_windows(host.pid).get("Settings"), what="the settings")[0]
        wait_for(lambda: window_info(settings)["map_state"] == "IsViewable", what="it shown")
        time.sleep(1)
        at = window_info(settings)
        xdotool("mousemove", at["x"] + 30, at["y"] + 223)
        xdotool("click", 1)
        xdotool("mousemove", at["x"] + 10, at["y"] + 470)  # no hover left on the page
        time.sleep(1)
        shoot_window(os.path.join(out, "preferences.png"), settings)
    finally:
        host.stop()
        player.stop()
        art.close()
        web_api.close()
    print("wrote docs/bubble.png, docs/widget.png and docs/preferences.png")


if __name__ == "__main__":
    main()
