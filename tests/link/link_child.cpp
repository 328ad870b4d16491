// Loads the link library and returns from main when its standard input says so,
// so that tests can watch what the library's unload does.
//
//   link_child open      btOpen (callback), then wait
//   link_child receive   btOpen, arm a read whose callback sleeps 3 s
// Prints "opened <r>" and "in callback" as things happen; any input line ends main.
#include "link/kelvo.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
const unsigned char kAddress[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
unsigned char buffer[4096];

void say(const char *text)
{
    std::string line = std::string("child: ") + text + "\n";
    [[maybe_unused]] ssize_t r = write(STDERR_FILENO, line.data(), line.size());
}

void onOpen(int result) { say(result ? "opened 1" : "opened 0"); }

void onSlowReceive(void *, int)
{
    say("in callback");
    std::this_thread::sleep_for(std::chrono::seconds(3));
}
} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    btOpen(kAddress, 4096, 4096, onOpen);
    if (mode == "receive") {
        for (int i = 0; i < 200 && btReceive(buffer, sizeof buffer, onSlowReceive) != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    char line[64];
    [[maybe_unused]] ssize_t r = read(STDIN_FILENO, line, sizeof line);
    say("returning");
    return 0;
}
