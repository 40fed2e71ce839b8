"""Round-trip time of one page -> host -> page request through the real WebKit bridge."""
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import Host, PageDriver  # noqa: E402

BATCHES, SIZE = 40, 50


def main(executable):
    home = tempfile.mkdtemp(prefix="lumabar-bench-")
    folder = os.path.join(home, ".local", "share", "com.lumabar")
    os.makedirs(folder)
    with open(os.path.join(folder, "hash.conf"), "w") as f:
        f.write("ABC123")
    host = Host(executable, home)
    try:
        page = PageDriver(folder)
        page.value("mini", "app.version")  # page up, caches warm
        times = page.step("mini", "roundTrips", timeout=120, batches=BATCHES, size=SIZE)["value"]
    finally:
        host.stop()
    times.sort()
    print(f"bridge round trip, page -> host -> page (app.version; {BATCHES} batches of {SIZE} "
          "sequential requests from the visible page), per request:")
    print(f"  median {statistics.median(times):.3f} ms, mean {statistics.mean(times):.3f} ms, "
          f"best batch {times[0]:.3f} ms, worst batch {times[-1]:.3f} ms")


if __name__ == "__main__":
    main(sys.argv[1])
