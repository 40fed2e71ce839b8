// lumabar-frame-grab LEFT TOP WIDTH HEIGHT EVERY_MS SECONDS DIR [--changes]
//
// Grabs a region of the X screen (composited, as a person sees it) every EVERY_MS for SECONDS
// and writes each grab to DIR as a PPM named by its CLOCK_MONOTONIC time in nanoseconds. With
// --changes only a grab that differs from the one before is written: a few pixels watched every
// 2 ms tell when each new frame reached the screen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

long long now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

int shift_of(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

std::vector<unsigned char> rgb_of(XImage* image) {
    std::vector<unsigned char> out;
    out.reserve(static_cast<std::size_t>(image->width) * image->height * 3);
    const int r = shift_of(image->red_mask), g = shift_of(image->green_mask),
              b = shift_of(image->blue_mask);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            out.push_back(static_cast<unsigned char>((pixel >> r) & 0xFF));
            out.push_back(static_cast<unsigned char>((pixel >> g) & 0xFF));
            out.push_back(static_cast<unsigned char>((pixel >> b) & 0xFF));
        }
    return out;
}

bool write_ppm(const std::string& path, unsigned width, unsigned height,
               const std::vector<unsigned char>& rgb) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    std::fprintf(file, "P6\n%u %u\n255\n", width, height);
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 8 && !(argc == 9 && std::strcmp(argv[8], "--changes") == 0)) {
        std::fprintf(stderr, "usage: %s LEFT TOP WIDTH HEIGHT EVERY_MS SECONDS DIR [--changes]\n",
                     argv[0]);
        return 2;
    }
    const int left = std::atoi(argv[1]), top = std::atoi(argv[2]);
    const unsigned width = static_cast<unsigned>(std::atoi(argv[3]));
    const unsigned height = static_cast<unsigned>(std::atoi(argv[4]));
    const auto every = std::chrono::microseconds(std::atoll(argv[5]) * 1000);
    const long long end = now_ns() + static_cast<long long>(std::atof(argv[6]) * 1e9);
    const std::string dir = argv[7];
    const bool changes_only = argc == 9;

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    std::vector<unsigned char> last;
    auto next = std::chrono::steady_clock::now();
    int written = 0;
    do { // at least once
        const long long at = now_ns();
        XImage* image = XGetImage(display, root, left, top, width, height, AllPlanes, ZPixmap);
        if (!image) {
            std::fprintf(stderr, "cannot read the screen\n");
            return 1;
        }
        std::vector<unsigned char> rgb = rgb_of(image);
        XDestroyImage(image);
        if (!changes_only || rgb != last) {
            if (!write_ppm(dir + "/" + std::to_string(at) + ".ppm", width, height, rgb)) {
                std::fprintf(stderr, "cannot write to %s\n", dir.c_str());
                return 1;
            }
            ++written;
            last = std::move(rgb);
        }
        next += every;
        std::this_thread::sleep_until(next);
    } while (now_ns() < end);
    XCloseDisplay(display);
    std::printf("%d\n", written);
    return 0;
}
