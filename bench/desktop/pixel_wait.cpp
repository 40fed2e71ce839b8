// lumabar-pixel-wait LEFT TOP WIDTH HEIGHT RRGGBB TOLERANCE TIMEOUT_MS
//
// Watches a region of the X screen (composited, as a person sees it) and prints the
// CLOCK_MONOTONIC time in nanoseconds at which a pixel of the colour first shows there; exits 1
// when it has not by the timeout. Polls every 2 ms: far finer than a screenshot tool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

long long now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

bool close_to(unsigned long pixel, unsigned rgb, int tolerance) {
    for (int shift : {16, 8, 0}) {
        const int seen = static_cast<int>((pixel >> shift) & 0xFF);
        const int want = static_cast<int>((rgb >> shift) & 0xFF);
        if (std::abs(seen - want) > tolerance) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s LEFT TOP WIDTH HEIGHT RRGGBB TOLERANCE TIMEOUT_MS\n",
                     argv[0]);
        return 2;
    }
    const int left = std::atoi(argv[1]), top = std::atoi(argv[2]);
    const unsigned width = static_cast<unsigned>(std::atoi(argv[3]));
    const unsigned height = static_cast<unsigned>(std::atoi(argv[4]));
    const unsigned rgb = static_cast<unsigned>(std::strtoul(argv[5], nullptr, 16));
    const int tolerance = std::atoi(argv[6]);
    const long long deadline = now_ns() + std::atoll(argv[7]) * 1'000'000LL;

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    while (now_ns() < deadline) {
        if (XImage* image =
                XGetImage(display, root, left, top, width, height, AllPlanes, ZPixmap)) {
            bool seen = false;
            for (unsigned y = 0; y < height && !seen; ++y)
                for (unsigned x = 0; x < width && !seen; ++x)
                    seen = close_to(XGetPixel(image, static_cast<int>(x), static_cast<int>(y)), rgb,
                                    tolerance);
            XDestroyImage(image);
            if (seen) {
                std::printf("%lld\n", now_ns());
                XCloseDisplay(display);
                return 0;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XCloseDisplay(display);
    return 1;
}
