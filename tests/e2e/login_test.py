"""The real program and the real account service, with a fake Spotify behind the service."""
import html.parser
import http.cookiejar
import json
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import urllib.parse
import urllib.request

from harness import HostTestCase, browser_env, wait_for, x_windows
from settings_window import LOGIN_GREEN, SettingsWindowDriver, exactly

EXECUTABLE = os.environ["LUMABAR_E2E_EXECUTABLE"]
SERVER = os.environ["LUMABAR_E2E_SERVER"]
FAKE_SPOTIFY = os.environ["LUMABAR_E2E_FAKE_SPOTIFY"]
ACCOUNT_BASE = "http://127.0.0.1:" + os.environ["LUMABAR_E2E_ACCOUNT_PORT"]
CLIENT_ID = os.environ["LUMABAR_E2E_SPOTIFY_CLIENT_ID"]


class Form(html.parser.HTMLParser):
    """The confirmation page's form: where it posts and its hidden fields."""

    def __init__(self, page):
        super().__init__()
        self.action, self.fields = None, {}
        self.feed(page)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "form":
            self.action = attrs.get("action")
        elif tag == "input" and attrs.get("type") == "hidden":
            self.fields[attrs["name"]] = attrs["value"]


class LoginTest(SettingsWindowDriver, HostTestCase):
    def setUp(self):
        super().setUp()
        self.state = tempfile.mkdtemp(prefix="lumabar-server-e2e-", dir=self.home)
        with open(os.path.join(self.state, "secret"), "w") as f:
            f.write("e2e-client-secret\n")
        self.spotify = subprocess.Popen([FAKE_SPOTIFY, CLIENT_ID, os.path.join(self.state, "secret")],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.end, self.spotify)
        self.spotify_base = "http://127.0.0.1:" + self.spotify.stdout.readline().strip()
        config = {
            "listen": ACCOUNT_BASE.removeprefix("http://"),
            "public_base_url": ACCOUNT_BASE,
            "client_id": CLIENT_ID,
            "client_secret_file": "secret",
            "spotify_accounts_base": self.spotify_base,
            "spotify_api_base": self.spotify_base,
        }
        with open(os.path.join(self.state, "config.json"), "w") as f:
            json.dump(config, f)
        self.server_log = os.path.join(self.state, "server.log")
        with open(self.server_log, "wb") as log:
            self.server = subprocess.Popen(
                [SERVER, "--config", os.path.join(self.state, "config.json")],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
        self.addCleanup(self.end, self.server)
        wait_for(lambda: "listening on" in self.server_output(), what="the server to listen")

    def end(self, process):
        if process.poll() is None:
            if process.stdin:
                process.stdin.close()  # the fake ends when its input closes
            else:
                process.send_signal(signal.SIGTERM)
            process.wait(timeout=20)
        if process.stdout:
            process.stdout.close()

    def server_output(self):
        with open(self.server_log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def read_data(self, name):
        try:
            with open(os.path.join(self.data_folder(), name)) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def registered_hashes(self):
        with sqlite3.connect(os.path.join(self.state, "accounts.db")) as db:
            return [row[0] for row in db.execute("SELECT hash FROM installs")]

    def follow(self, url):
        """What the user's browser does with the Login page's link: the service's page shows
        what is linked, the person confirms it there, and Spotify's authorize page (the fake)
        sends the browser back to the service's /login. One browser, keeping its cookies,
        saying where its form post comes from as browsers do."""
        browser = urllib.request.build_opener(
            urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
        with browser.open(url, timeout=20) as page:
            shown = page.read().decode()
        form = Form(shown)
        confirm = urllib.request.Request(
            urllib.parse.urljoin(url, form.action),
            data=urllib.parse.urlencode(form.fields).encode(),
            headers={"Origin": ACCOUNT_BASE, "Sec-Fetch-Site": "same-origin"})
        with browser.open(confirm, timeout=20) as page:
            return shown, page.status, page.geturl(), page.read().decode()

    def test_the_program_registers_logs_in_and_refresh_shows_it(self):
        env, opened = browser_env(self.home)
        self.host = self.start(EXECUTABLE, env)
        install_hash = wait_for(lambda: self.read_data("hash.conf"), what="hash.conf")
        self.assertEqual(self.registered_hashes(), [install_hash])

        self.settings = wait_for(lambda: x_windows(self.host.pid).get("Settings"),
                                 what="the settings window")[0]
        self.tray = {}
        self.tray_settings()
        shot, at = self.grab("login")
        link = shot.bounds(*self.page_area(at), exactly(LOGIN_GREEN))
        self.assertIsNotNone(link, "no login link")
        self.click((link[0] + link[2]) // 2 - at["x"], (link[1] + link[3]) // 2 - at["y"])
        def asked():
            if os.path.exists(opened):
                with open(opened) as f:
                    return f.read().strip()
        url = wait_for(asked, what="the browser to be asked")
        self.assertEqual(url, f"{ACCOUNT_BASE}/link?client_id={CLIENT_ID}&state={install_hash}")

        shown, status, final_url, page = self.follow(url)
        self.assertIn(f"<code>{install_hash}</code>", shown)
        self.assertEqual(status, 200)
        self.assertTrue(final_url.startswith(ACCOUNT_BASE + "/login?code="), final_url)
        self.assertIn("Logged in", page)

        # The settings window asked once when it loaded, before the login: nothing to store.
        self.assertEqual(self.read_data("app.conf"), "")
        refresh, _, _ = self.system_buttons()
        self.click(*refresh)
        stored = wait_for(lambda: self.read_data("app.conf"), what="app.conf to be written")
        with urllib.request.urlopen(self.spotify_base + "/fake/last_access_token") as answer:
            handed_out = answer.read().decode()
        record = json.loads(stored)
        self.assertEqual(record["token"], handed_out)
        self.assertIsInstance(record["token_time"], int)
        # "Logged In" stands where the login link was.
        self.assert_selected("Login")
        self.grab("logged-in",
                  lambda shot, at: shot.count(*self.page_area(at), exactly(LOGIN_GREEN)) == 0,
                  "the login link to go")
        self.assertEqual(self.registered_hashes(), [install_hash])

        log = self.server_output()
        for secret in (install_hash, handed_out, "e2e-client-secret", "code-"):
            self.assertNotIn(secret, log)
        self.assertNotIn("Sanitizer", log)
        self.assertNotIn("runtime error:", log)


if __name__ == "__main__":
    import unittest
    unittest.main(argv=sys.argv[:1], verbosity=2)
