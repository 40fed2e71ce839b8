"""One instance per session: a second start hands over to the running one and ends."""
import os
import sys
import unittest

from harness import HostTestCase, wait_for, window_info, x_windows

EXECUTABLE = os.environ["LUMABAR_E2E_EXECUTABLE"]


class InstanceTest(HostTestCase):
    def setUp(self):
        super().setUp()
        self.serve_no_update()
        self.install_hash()

    def test_a_second_start_shows_the_running_ones_settings_and_ends(self):
        first = self.start(EXECUTABLE)
        windows = wait_for(lambda: (lambda w: w if len(w.get("mini", [])) == 1 and "Settings" in w
                                    else None)(x_windows(first.pid)), what="the first instance")
        settings = windows["Settings"][0]
        wait_for(lambda: window_info(windows["mini"][0])["map_state"] == "IsViewable",
                 what="the bubble")
        self.assertEqual(window_info(settings)["map_state"], "IsUnMapped")

        for _ in range(2):
            second = self.start(EXECUTABLE)
            self.assertEqual(second.wait(), 0)
            self.assertEqual(second.stderr_lines(), [])
            self.assertEqual(x_windows(second.pid), {})
        wait_for(lambda: window_info(settings)["map_state"] == "IsViewable",
                 what="the running instance's settings window")
        self.assertIsNone(first.process.poll())
        self.assertEqual(len(x_windows().get("mini", [])), 1, "one bubble on the screen")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
