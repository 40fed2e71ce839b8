"""Players other than Spotify, with "Whichever is playing": Debian's mpv, VLC and Audacious each
play a tone from a folder with a solid-colour cover.jpg, and the bubble shows that colour and the
header the file's title; fake players announce the rest of what players send (temporary and
inline artwork, files that are no artwork, metadata in pieces, a string track id, a volume above
100 %). With LUMABAR_E2E_SHOTS set to a folder, the bubble and the header of each real player
are saved there."""
import base64
import json
import os
import re
import shutil
import tempfile
import time
import unittest

from harness import wait_for, window_info, xdotool
from player import FakePlayer
from real_players import Audacious, Mpv, OpenBus, Vlc, music_folder, write_image
from screen import Shot, light, near, save
from views import FAKE_PLAYER, PINK, ViewTestCase, click, still

GREEN = (0x00, 0xC0, 0x40)
BLUE = (0x20, 0x60, 0xFF)
ORANGE = (0xFF, 0x80, 0x00)
ARTIST = "Lumabar Tests"


def hex_colour(rgb):
    return "#" + "".join(f"{c:02x}" for c in rgb)


class PlayersTest(ViewTestCase):
    def setUp(self):
        super().setUp()
        # Set before any player or the program starts: they all meet on it.
        self.bus = OpenBus()
        self.addCleanup(self.bus.close)
        with open(os.path.join(self.data_folder(), "prefs.conf"), "w") as f:
            json.dump({"player": "playing"}, f)
        self.scratch = tempfile.mkdtemp(prefix="lumabar-art-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.shooting = None  # the player whose pictures are saved

    def centre(self, mini):
        x0, y0, x1, y1 = self.bubble(mini)
        return ((x0 + x1) // 2, (y0 + y1) // 2)

    def bubble_shows(self, mini, colour, what):
        centre = self.centre(mini)
        match = light if colour is None else near(colour)
        wait_for(lambda: match(Shot().pixel(*centre)), what=what)

    def header_text(self, mini, main):
        """Expands the widget, gives the pixels of the header's title and artist once still, and
        collapses it again."""
        click(*self.centre(mini))
        wait_for(lambda: window_info(main)["map_state"] == "IsViewable", what="the widget")
        bx0, by0, bx1, _ = self.wait_box(window_info(main), (330, 150))
        left, top, right, bottom = (bx0 + 78, by0 + 12, bx1 - 8, by0 + 62)
        text = still(lambda shot: [shot.pixel(x, y) for y in range(top, bottom)
                                   for x in range(left, right)], "the header at rest")
        self.assertGreater(sum(1 for pixel in text if light(pixel)), 100, "no title or artist")
        self.save("header", (bx0, by0, bx1, by0 + 149))
        xdotool("key", "Escape")
        wait_for(lambda: window_info(main)["map_state"] == "IsUnMapped", what="the widget hidden")
        return text

    def save(self, kind, box):
        if self.shooting:
            save(Shot(), f"player-{self.shooting}-{kind}", box)

    def test_mpv_vlc_and_audacious_show_their_cover_and_their_files_title(self):
        host, mini, main = self.start_program()
        for player_type, colour in ((Mpv, GREEN), (Vlc, BLUE), (Audacious, ORANGE)):
            name = player_type.__name__
            with self.subTest(player=name):
                title = f"Tone for {player_type.identity}"
                _, tone = music_folder(title, ARTIST, hex_colour(colour))
                player = player_type()
                self.addCleanup(player.stop)
                player.play(tone)
                self.shooting = name.lower()
                self.bubble_shows(mini, colour, f"{name}'s cover.jpg in the bubble")
                self.save("bubble", self.bubble(mini))
                shown = self.header_text(mini, main)
                player.stop()

                # The same title and artist from a player that tells them outright: the header
                # must read the same, pixel for pixel.
                self.shooting = None
                reference = FakePlayer(FAKE_PLAYER, "reference")
                self.addCleanup(reference.stop)
                reference.set(track={"id": "/org/reference/1", "title": title, "artists": [ARTIST],
                                     "art_url": self.art_url(), "length_us": 600_000_000},
                              status="Playing", identity="Reference")
                self.bubble_shows(mini, PINK, "the reference's artwork")
                # Compared whole: a diff of so many pixels takes minutes.
                self.assertTrue(shown == self.header_text(mini, main), f"{name}'s header differs")
                reference.stop()

    def jpeg(self, colour, name="cover.jpg"):
        path = os.path.join(self.scratch, name)
        write_image(path, hex_colour(colour))
        return path

    def test_what_other_players_announce(self):
        # Chromium's bus name carries its instance; it is followed like any other.
        fake = FakePlayer(FAKE_PLAYER, "chromium.instance3190")
        self.addCleanup(fake.stop)
        host, mini, _ = self.start_program()
        track = lambda title, art, **more: {"id": f"/org/chromium/{title.replace(' ', '_')}",
                                            "title": title, "artists": ["Else"], "art_url": art,
                                            "length_us": 200_000_000, **more}

        # Clementine's track id is a string.
        fake.set(track=track("Stringly", self.art_url(), id="clementine-track-1", id_is_path=False),
                 status="Playing", identity="Chromium", volume=1.5)
        self.bubble_shows(mini, PINK, "the artwork of a track with a string id")

        # Elisa labels embedded art PNG, whatever it holds.
        with open(self.jpeg(BLUE), "rb") as f:
            inline = "data:image/png;base64," + base64.b64encode(f.read()).decode()
        fake.set(track=track("Inline", inline))
        self.bubble_shows(mini, BLUE, "inline JPEG labelled PNG")

        fake.set(track=track("Shadow", "file:///etc/shadow"))
        self.bubble_shows(mini, None, "the placeholder for /etc/shadow")

        # Strawberry's temporary cover is deleted soon after, and the metadata comes again.
        temp = self.jpeg(ORANGE, "strawberry-Xq3Lp0.jpg")
        fake.set(track=track("Temporary", "file://" + temp))
        self.bubble_shows(mini, ORANGE, "the temporary cover")
        os.remove(temp)
        fake.set(track=track("Temporary", "file://" + temp, length_us=201_000_000))
        time.sleep(1.5)  # the second announcement handled: the image stays
        self.assertTrue(near(ORANGE)(Shot().pixel(*self.centre(mini))), "the deleted cover kept")

        huge = self.jpeg(GREEN, "huge.jpg")
        os.truncate(huge, 50 << 20)
        fake.set(track=track("Huge", "file://" + huge))
        self.bubble_shows(mini, None, "the placeholder for 50 MiB")

        fake.set(track=track("Green", self.art_url("green")))
        self.bubble_shows(mini, GREEN, "a web artwork again")
        fake.set(track=track("Folder", "file://" + self.scratch))
        self.bubble_shows(mini, None, "the placeholder for a directory")

        # Chromium sends each field on its own, the artwork last.
        fake.set(track=track("Pieces", self.art_url()))
        self.bubble_shows(mini, PINK, "the whole track")
        fake.piece(xesam__title="Piece Two")
        fake.piece(mpris__artUrl=inline)
        self.bubble_shows(mini, BLUE, "the artwork that came as a piece")

        # A volume of 150 %: the wheel steps it down from there and never up.
        xdotool("mousemove", *self.centre(mini))
        time.sleep(0.2)
        xdotool("click", 5)
        volumes = lambda: [float(v) for c in fake.calls() if c.startswith("Set ") and "Volume" in c
                           for v in re.findall(r"<([0-9.]+)>", c)]
        wait_for(lambda: volumes(), what="the volume set")
        for _ in range(3):
            xdotool("click", 4)
        # The wheel's notches are taken in turn: once the step down after them is sent, any
        # step up would have been sent before it.
        xdotool("click", 5)
        wait_for(lambda: round(volumes()[-1], 6) == 1.4, what="the second step down")
        self.assertEqual([round(v, 6) for v in volumes()], [1.45, 1.4])


if __name__ == "__main__":
    unittest.main(verbosity=2)
