// A private X server for tests that need a display: Xvfb on a display number
// it picks itself, with DISPLAY pointed at it while it runs.
#pragma once

#include "platform/process.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace oxle::platform::testing {

class Xvfb {
public:
    // `screen` is the server's screen as WIDTHxHEIGHTxDEPTH.
    explicit Xvfb(const std::string& screen = "800x600x24") {
        const std::string program = findProgram("Xvfb");
        if (program.empty()) return;
        // -displayfd 1: Xvfb takes the first free display and writes its number
        // to our pipe once it accepts connections.
        const std::vector<std::string> args = {program, "-displayfd", "1",   "-screen", "0",
                                               screen,  "-nolisten",  "tcp", "-noreset"};
        process_ = Process::start(args, true);
        if (!process_) return;
        const std::string number = process_->readOutputUntil('\n');
        if (number.empty()) {
            process_.reset();
            return;
        }
        display_ = ":" + number;
        if (const char* old = std::getenv("DISPLAY")) oldDisplay_ = old;
        ::setenv("DISPLAY", display_.c_str(), 1);
    }

    ~Xvfb() {
        if (!process_) return;
        process_.reset();  // stops and reaps the server
        if (oldDisplay_) {
            ::setenv("DISPLAY", oldDisplay_->c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }

    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return process_.has_value(); }
    const std::string& display() const { return display_; }

private:
    std::optional<Process> process_;
    std::string display_;
    std::optional<std::string> oldDisplay_;
};

}  // namespace oxle::platform::testing
