// xdrive: drives a window on the X server of $DISPLAY from the command line.
//
//   xdrive wait TITLE [SECONDS]      waits for the window (10 s by default)
//   xdrive shot TITLE OUT.png        writes what the window shows
//   xdrive click TITLE X Y [BUTTON]  clicks at a point of the window
//   xdrive move TITLE X Y            moves the pointer to a point of the window
//   xdrive tap TITLE [BUTTON]        presses and releases where the pointer is, without a move
//   xdrive drag TITLE X0 Y0 X1 Y1 [STEPS]
//                                    presses at one point, moves to the other, releases
//   xdrive key TITLE KEYSYM [MOD...] presses a key (X keysym names)
//   xdrive type TITLE TEXT           types printable ASCII text
//   xdrive resize TITLE WIDTH HEIGHT [X Y]
//                                    asks for a new window size (and place on the screen)
//   xdrive size TITLE                prints the window's size as WIDTHxHEIGHT, and the
//                                    smallest it asks to keep
//   xdrive close TITLE               asks the window to close
//
// Exit code 0 on success, 1 when the window or the server is missing or the
// step fails, 2 for an incomplete command line.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "xdrive.h"

namespace {

int usage() {
    std::fprintf(
        stderr,
        "usage: xdrive wait TITLE [SECONDS] | shot TITLE OUT.png | click TITLE X Y [BUTTON] | move TITLE X Y | tap "
        "TITLE [BUTTON] | "
        "drag TITLE X0 Y0 X1 Y1 [STEPS] | "
        "key TITLE KEYSYM [MOD...] | type TITLE TEXT | resize TITLE WIDTH HEIGHT [X Y] | size TITLE | close TITLE\n");
    return 2;
}

bool number(std::string_view text, int* value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    const std::string title = argv[2];
    oxle::testing::XDrive drive;
    if (!drive.connected()) {
        std::fprintf(stderr, "xdrive: no X server with XTest at $DISPLAY\n");
        return 1;
    }
    int seconds = 10;
    if (command == "wait" && argc > 3 && !number(argv[3], &seconds)) return usage();
    const unsigned long window = drive.waitForWindow(title, command == "wait" ? seconds : 2);
    if (!window) {
        std::fprintf(stderr, "xdrive: no window \"%s\"\n", title.c_str());
        return 1;
    }
    if (command == "wait") {
        std::printf("0x%lx\n", window);
        return 0;
    }
    if (command == "shot") {
        if (argc != 4) return usage();
        return oxle::testing::XDrive::writePng(drive.capture(window), argv[3]) ? 0 : 1;
    }
    if (command == "click") {
        int x = 0, y = 0, button = 1;
        if (argc < 5 || !number(argv[3], &x) || !number(argv[4], &y) || (argc > 5 && !number(argv[5], &button))) {
            return usage();
        }
        drive.click(window, x, y, button);
        return 0;
    }
    if (command == "tap") {
        int button = 1;
        if (argc > 4 || (argc == 4 && !number(argv[3], &button))) return usage();
        drive.tap(button);
        return 0;
    }
    if (command == "move") {
        int x = 0, y = 0;
        if (argc != 5 || !number(argv[3], &x) || !number(argv[4], &y)) return usage();
        drive.moveTo(window, x, y);
        return 0;
    }
    if (command == "drag") {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0, steps = 12;
        if (argc < 7 || !number(argv[3], &x0) || !number(argv[4], &y0) || !number(argv[5], &x1) ||
            !number(argv[6], &y1) || (argc > 7 && !number(argv[7], &steps))) {
            return usage();
        }
        drive.drag(window, x0, y0, x1, y1, steps);
        return 0;
    }
    if (command == "key") {
        if (argc < 4) return usage();
        return drive.pressKey(window, argv[3], std::vector<std::string>(argv + 4, argv + argc)) ? 0 : 1;
    }
    if (command == "type") {
        if (argc != 4) return usage();
        return drive.typeText(window, argv[3]) ? 0 : 1;
    }
    if (command == "resize") {
        int width = 0, height = 0, x = 0, y = 0;
        if ((argc != 5 && argc != 7) || !number(argv[3], &width) || !number(argv[4], &height) || width <= 0 ||
            height <= 0 || (argc == 7 && (!number(argv[5], &x) || !number(argv[6], &y)))) {
            return usage();
        }
        if (argc == 7) drive.place(window, x, y);
        drive.resize(window, width, height);
        return 0;
    }
    if (command == "size") {
        int width = 0, height = 0;
        if (argc != 3 || !drive.size(window, &width, &height)) return argc != 3 ? usage() : 1;
        int least = 0, lowest = 0;
        if (drive.minimumSize(window, &least, &lowest)) {
            std::printf("%dx%d (at least %dx%d)\n", width, height, least, lowest);
        } else {
            std::printf("%dx%d\n", width, height);
        }
        return 0;
    }
    if (command == "close") return drive.requestClose(window) ? 0 : 1;
    return usage();
}
