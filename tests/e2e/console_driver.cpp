// A small program that drives the console dialogue on the real terminal for
// the end-to-end tests, inside the program's own life cycle (start-up checks,
// error report, statuses, the terminal given back), the way the analysis run
// does:
//
//   Number input points
//   ? <typed line>
//   S= 1 .. S= n        with --lines: one line per point of the typed count
//                       (at most 10,000,000)
//   value= <number>
//   ? <typed line>
//   second= <number>
//
//   console_driver [--lines]
//   console_driver --crash KIND   crashes once the first line is entered (the
//                                 cursor hidden again): segv, bus, ill, fpe by
//                                 a real fault, abrt by abort()
//
// It ends with the program's statuses (program/life_cycle.h); with 87=F in
// the environment it stops at the start-up check, as the program does.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "program/programs.h"
#include "dialogue/dialogue.h"

namespace {

using namespace autocor;

// The fault that each kind of crash stands for, made for real where the
// processor can make it.
[[noreturn]] void crash(std::string_view kind) {
    constexpr std::size_t page = 4096;
    if (kind == "segv") {
        void* none = ::mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        (void)*static_cast<volatile char*>(none);
    } else if (kind == "bus") {
        std::FILE* empty = std::tmpfile();   // mapped beyond its end
        void* past = ::mmap(nullptr, page, PROT_READ, MAP_SHARED, ::fileno(empty), 0);
        (void)*static_cast<volatile char*>(past);
    } else if (kind == "ill") {
        __builtin_trap();
    } else if (kind == "fpe") {
        __asm__ volatile("xorl %%ecx, %%ecx\n\tdivl %%ecx" ::: "eax", "ecx", "edx", "cc");
    } else if (kind == "abrt") {
        std::abort();
    }
    std::fprintf(stderr, "console_driver: no crash of kind '%.*s'\n", static_cast<int>(kind.size()), kind.data());
    ::_exit(2);
}

void runDialogue(Dialogue& console, bool withLines, std::string_view crashKind) {
    console.clearScreen();
    console.showText("Number input points");
    console.endScreenLine();
    const float count = soft::toFloat(console.askNumber());
    if (!crashKind.empty()) crash(crashKind);
    if (withLines) {
        for (float point = 1; point <= count && point <= 10000000; point += 1) {
            console.showText("S=");
            console.showNumber(point);
            console.endScreenLine();
        }
    }
    console.showText("value=");
    console.showNumber(count);
    console.endScreenLine();
    const float second = soft::toFloat(console.askNumber());
    console.showText("second=");
    console.showNumber(second);
    console.endScreenLine();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view option = argc > 1 ? argv[1] : "";
    const std::string_view crashKind = option == "--crash" && argc > 2 ? argv[2] : "";
    return runLifeCycle([&](Dialogue& console, DataFiles&, SeriesAnalysis&, ArrayPool&, LagWorkers&) {
        runDialogue(console, option == "--lines", crashKind);
    });
}
