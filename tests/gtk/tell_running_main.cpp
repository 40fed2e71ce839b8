// A later start of the program, as far as the single-instance check goes: tells the instance
// that owns the name given to toggle. Exit 0: told; 1: none runs; 2: refused, with the reason.
#include "platform/gtk/single_instance.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    auto told = lumabar::gtk::SingleInstance::tell_running(
        argv[1], lumabar::gtk::SingleInstance::Ask::Toggle);
    if (!told) {
        std::fprintf(stderr, "%s\n", told.error().text.c_str());
        return 2;
    }
    return *told ? 0 : 1;
}
