"""The Preferences page in the real program, with fake players on the test's bus: whichever
player is playing, the wheel over the bubble, hiding while idle, a shortcut of one's own."""
import json
import os
import time
import unittest

from harness import Witness, wait_for, wait_no_instance, window_info, x_windows, xdotool
from player import FakePlayer
from screen import Shot, black, light, near, save
from settings_window import GREY12, wait_drawn
from views import EXECUTABLE, FAKE_PLAYER, PINK, ViewTestCase

AUTOSTART_MARKER = os.environ["LUMABAR_AUTOSTART_MARKER"]
GREEN = (0x00, 0xC0, 0x40)
# Places on the Preferences page, in the settings window, from the page's sizes.
TAB = (30, 223)
WHICHEVER_IS_PLAYING = (465, 116)
HIDE_WHILE_IDLE = (525, 159)
RECORDER = (408, 246)
RESET_POSITION = (490, 289)


class PreferencesTest(ViewTestCase):
    def prefs(self):
        """What "prefs.conf" holds; nothing before the first change is stored."""
        try:
            with open(os.path.join(self.data_folder(), "prefs.conf")) as f:
                return json.load(f)
        except FileNotFoundError:
            return {}

    def open_preferences(self, host):
        """Opens the settings window by a second start and shows the Preferences page."""
        self.assertEqual(self.start(EXECUTABLE).wait(), 0)
        settings = wait_for(lambda: x_windows(host.pid).get("Settings"), what="the settings")[0]
        wait_drawn(settings)
        at = lambda place: (lambda i: (i["x"] + place[0], i["y"] + place[1]))(window_info(settings))
        self.click_in(settings, TAB)
        # The tab selected (the top of its icon's box lighter than the panel) and the page drawn
        # (its first choice on a button, not on the panel).
        wait_for(lambda: (lambda shot: shot.pixel(*at((TAB[0], TAB[1] - 17))) != GREY12
                          and shot.pixel(*at(WHICHEVER_IS_PLAYING)) != GREY12)(Shot()),
                 what="the Preferences page")
        return settings

    def click_in(self, window, place):
        at = window_info(window)
        xdotool("mousemove", at["x"] + place[0], at["y"] + place[1])
        time.sleep(0.2)  # let the page see the pointer arrive before the press
        xdotool("click", 1)

    def bubble_centre(self, mini):
        x0, y0, x1, y1 = self.bubble(mini)
        return ((x0 + x1) // 2, (y0 + y1) // 2)

    def test_whichever_is_playing_follows_the_player_that_starts(self):
        self.start_player()
        host, mini, _ = self.start_program()
        centre = self.bubble_centre(mini)
        wait_for(lambda: near(PINK)(Shot().pixel(*centre)), what="Spotify's artwork")
        settings = self.open_preferences(host)
        self.click_in(settings, WHICHEVER_IS_PLAYING)
        wait_for(lambda: self.prefs().get("player") == "playing", what="the choice stored")

        self.play_green("mpv")
        wait_for(lambda: near(GREEN)(Shot().pixel(*centre)), what="the second player's artwork")

    def test_each_bubble_size_sizes_the_bubble_and_the_widget_that_grows_from_it(self):
        self.start_player()
        for size in (60, 75, 96):
            with self.subTest(size=size):
                with open(os.path.join(self.data_folder(), "prefs.conf"), "w") as f:
                    json.dump({"bubbleSize": size}, f)
                host, mini, main = self.start_program(size)
                try:
                    self.check_bubble_size(size, mini, main)
                finally:
                    # The next size's program must be a first start, whatever happened here.
                    host.stop()
                    wait_no_instance()

    def check_bubble_size(self, size, mini, main):
        x0, y0, x1, y1 = self.bubble(mini, size)
        wait_for(lambda: near(PINK)(Shot().pixel((x0 + x1) // 2, (y0 + y1) // 2)),
                 what="the artwork")
        shot = Shot()
        save(shot, f"bubble-{size}", (x0, y0, x1, y1))
        self.assertEqual(shot.bounds(mini["x"], mini["y"], mini["x"] + mini["width"],
                                     mini["y"] + mini["height"], black), (x0, y0, x1, y1))
        # Rounded corners: the desktop shows at the bubble's corners.
        for x, y in ((x0, y0), (x1, y0), (x0, y1), (x1, y1)):
            self.assertFalse(black(shot.pixel(x, y)), (x, y))
        # The image leaves the same 10 px of black on each side as the default's.
        self.assertTrue(black(shot.pixel(x0 + 5, (y0 + y1) // 2)))
        self.assertTrue(near(PINK)(shot.pixel(x0 + 12, (y0 + y1) // 2)))

        # The widget grows from the bubble's corner and shrinks back into it, still shown.
        main_info, box = self.expand(mini, main, size)
        self.assertEqual((box[2], box[1]), (x1, y0))
        # The collapsed box lies exactly over the bubble while its window still shows (for
        # 1.5 s): only the few pixels around the bubble are read, to be quick.
        xdotool("key", "Escape")
        around = (x0 - 40, y0, x1 + 1, y1 + 40)
        wait_for(lambda: Shot().bounds(*around, black) == (x0, y0, x1, y1), step=0.02,
                 what="the collapsed widget over the bubble")
        self.assertEqual(window_info(main)["map_state"], "IsViewable",
                         "the collapsed widget was bigger than the bubble")

    def play_green(self, application):
        """Another fake player, playing a track with the green artwork."""
        other = FakePlayer(FAKE_PLAYER, application)
        self.addCleanup(other.stop)
        other.set(track={"id": "/org/other/track/1", "title": "Elsewhere", "artists": ["Else"],
                         "art_url": self.art_url("green"), "length_us": 100_000_000},
                  status="Playing", identity=application)
        return other

    def test_a_player_chosen_by_name_is_followed_in_any_instance_and_never_started(self):
        if os.path.exists(AUTOSTART_MARKER):
            os.remove(AUTOSTART_MARKER)
        with open(os.path.join(self.data_folder(), "prefs.conf"), "w") as f:
            json.dump({"player": "org.mpris.MediaPlayer2.chosen"}, f)
        self.start_player()  # Spotify plays, but is not the one chosen
        _, mini, _ = self.start_program()
        centre = self.bubble_centre(mini)
        x0, y0, x1, y1 = self.bubble(mini)
        # The first frame comes with the record read.
        wait_for(lambda: Shot().bounds(x0 - 5, y0 - 5, x1 + 5, y1 + 5, black) == (x0, y0, x1, y1),
                 what="the bubble drawn")
        self.assertTrue(light(Shot().pixel(*centre)), "the placeholder while it is not running")

        chosen = self.play_green("chosen.instance4242")
        wait_for(lambda: near(GREEN)(Shot().pixel(*centre)), what="the chosen player's artwork")
        chosen.quit()
        wait_for(lambda: light(Shot().pixel(*centre)), what="the placeholder once it quits")
        # Back under another instance: followed again. Had the program asked the bus to start
        # the player when it went, or shown Spotify's artwork at any time, both would be seen by
        # now.
        self.play_green("chosen.instance4343")
        wait_for(lambda: near(GREEN)(Shot().pixel(*centre)), what="the chosen player again")
        self.assertFalse(os.path.exists(AUTOSTART_MARKER), "a player was started")
        self.assertEqual(self.art.seen("GET", "/pink.svg"), [], "Spotify's artwork was shown")

    def test_four_wheel_notches_over_the_bubble_lower_the_volume_by_20_percent(self):
        player = self.start_player()
        _, mini, _ = self.start_program()
        centre = self.bubble_centre(mini)
        wait_for(lambda: near(PINK)(Shot().pixel(*centre)), what="the artwork")
        xdotool("mousemove", *centre)
        time.sleep(0.2)
        for _ in range(4):
            xdotool("click", 5)  # the wheel turned towards the user
        sets = lambda: [c for c in player.calls() if c.startswith("Set ") and "Volume" in c]
        wait_for(lambda: sets() and sets()[-1].endswith("<0.80000000000000004>)"),
                 what="the volume at 80 %")

    def test_the_bubble_hides_while_nothing_plays_and_shows_when_something_does(self):
        player = self.start_player()
        host, mini, _ = self.start_program()
        settings = self.open_preferences(host)
        self.click_in(settings, HIDE_WHILE_IDLE)
        wait_for(lambda: self.prefs().get("hideWhenIdle") is True, what="the choice stored")
        mini_id = x_windows(host.pid)["mini"][0]
        player.set(status="Paused")
        wait_for(lambda: window_info(mini_id)["map_state"] == "IsUnMapped", timeout=20,
                 what="the bubble to hide")
        player.set(status="Playing")
        wait_for(lambda: window_info(mini_id)["map_state"] == "IsViewable",
                 what="the bubble to show")
        # Longer than the idle time it hides after: playing, it stays.
        time.sleep(11)
        self.assertEqual(window_info(mini_id)["map_state"], "IsViewable", "hidden while playing")

    def test_a_shortcut_of_ones_own_expands_the_widget_and_the_old_one_no_longer_does(self):
        self.start_player()
        host, _, main = self.start_program()
        settings = self.open_preferences(host)
        self.click_in(settings, RECORDER)
        xdotool("key", "ctrl+alt+k")
        wait_for(lambda: self.prefs().get("shortcut") == "Control+Alt+K", what="it stored")
        # The old keys reach the window that has the focus: nothing holds them any more.
        focused = Witness("200x100+100+400", event="keyboard", name="focused")
        self.addCleanup(focused.close)
        xdotool("windowactivate", "--sync", focused.wid)
        xdotool("key", "ctrl+shift+space")
        wait_for(lambda: "space" in focused.presses, what="the old keys to reach the window")
        self.assertEqual(window_info(main)["map_state"], "IsUnMapped")
        xdotool("key", "ctrl+alt+k")
        wait_for(lambda: window_info(main)["map_state"] == "IsViewable", what="the widget")

    def test_a_moved_bubble_stays_put_across_a_restart_and_the_widget_grows_from_it(self):
        self.start_player()
        host, mini, main = self.start_program()
        mini_id = x_windows(host.pid)["mini"][0]
        centre = self.bubble_centre(mini)
        wait_for(lambda: near(PINK)(Shot().pixel(*centre)), what="the artwork")
        xdotool("mousemove", *centre)
        xdotool("mousedown", 1)
        for step in range(1, 11):
            xdotool("mousemove", centre[0] - 30 * step, centre[1] + 20 * step)
            time.sleep(0.05)
        time.sleep(0.3)
        xdotool("mouseup", 1)
        moved = wait_for(lambda: (lambda i: i if (i["x"], i["y"]) == (mini["x"] - 300, mini["y"] + 200)
                                  else None)(window_info(mini_id)), what="the bubble moved")
        wait_for(lambda: "places" in self.prefs() and self.prefs()["places"], what="the place kept")
        self.assertEqual(window_info(main)["map_state"], "IsUnMapped", "a move is no click")

        # The widget grows from the bubble's corner.
        xdotool("mousemove", moved["x"] + moved["width"] - 40, moved["y"] + 67)
        time.sleep(0.2)
        xdotool("click", 1)
        wait_for(lambda: window_info(main)["map_state"] == "IsViewable", what="the widget")
        grown = window_info(main)
        self.assertEqual((grown["x"] + grown["width"], grown["y"]),
                         (moved["x"] + moved["width"], moved["y"]))

        host.stop()
        wait_no_instance()
        again = self.start(EXECUTABLE)
        mini_again = wait_for(lambda: x_windows(again.pid).get("mini"), what="the bubble")[0]
        wait_for(lambda: (lambda i: i if i["map_state"] == "IsViewable" and
                          (i["x"], i["y"]) == (moved["x"], moved["y"]) else None)(
                              window_info(mini_again)), what="the bubble where it was put")

        settings = self.open_preferences(again)
        self.click_in(settings, RESET_POSITION)
        wait_for(lambda: (lambda i: i if (i["x"], i["y"]) == (mini["x"], mini["y"]) else None)(
            window_info(mini_again)), what="the bubble back at the top right")
        self.assertEqual(self.prefs()["places"], {})


if __name__ == "__main__":
    unittest.main(verbosity=2)
