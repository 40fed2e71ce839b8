"""What a person sees: screenshots of the whole screen, read pixel by pixel."""
import os
import subprocess


class Shot:
    """One screenshot of the whole screen as composited (X11, or a wlroots compositor's output),
    as RGB pixels; or the binary PPM image a desktop's own screenshot service gave."""

    def __init__(self, ppm=None):
        if ppm is None:
            wayland = "WAYLAND_DISPLAY" in os.environ and "DISPLAY" not in os.environ
            command = (["grim", "-t", "ppm", "-"] if wayland else
                       ["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"])
            ppm = subprocess.run(command, capture_output=True, check=True).stdout
        # P6, width, height, maxval, each followed by one blank; then the pixels.
        fields, at = [], 0
        while len(fields) < 4:
            while ppm[at:at + 1].isspace():
                at += 1
            end = at
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[at:end])
            at = end
        assert fields[0] == b"P6" and fields[3] == b"255", fields
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = ppm[at + 1:]

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.pixels[at:at + 3])

    def bounds(self, left, top, right, bottom, match):
        """The smallest box (x0, y0, x1, y1), ends included, around the pixels in the region
        for which match(rgb) holds; None when there are none."""
        xs, ys = [], []
        for y in range(top, bottom):
            for x in range(left, right):
                if match(self.pixel(x, y)):
                    xs.append(x)
                    ys.append(y)
        return (min(xs), min(ys), max(xs), max(ys)) if xs else None

    def count(self, left, top, right, bottom, match):
        return sum(1 for y in range(top, bottom) for x in range(left, right)
                   if match(self.pixel(x, y)))


def save(shot, name, box=None, margin=10):
    """Keeps the shot as name.png in the folder LUMABAR_E2E_SHOTS names, if it names one: the
    whole screen, or the box (x0, y0, x1, y1, ends included) with a margin around it."""
    folder = os.environ.get("LUMABAR_E2E_SHOTS")
    if not folder:
        return
    os.makedirs(folder, exist_ok=True)
    crop = []
    if box:
        x0, y0, x1, y1 = box
        crop = ["-crop", f"{x1 - x0 + 1 + 2 * margin}x{y1 - y0 + 1 + 2 * margin}"
                         f"+{x0 - margin}+{y0 - margin}", "+repage"]
    ppm = b"P6 %d %d 255\n" % (shot.width, shot.height) + shot.pixels
    subprocess.run(["convert", "ppm:-", *crop, os.path.join(folder, name + ".png")], input=ppm,
                   check=True)


def black(rgb):
    return max(rgb) <= 8


def near(colour, tolerance=24):
    return lambda rgb: all(abs(a - b) <= tolerance for a, b in zip(rgb, colour))


def light(rgb):
    return min(rgb) >= 170
