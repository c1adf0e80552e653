#include "media/virtual_machine.h"

#include <fstream>
#include <string>

namespace oxle::media {

// The kernel lists the "hypervisor" CPU flag when it runs under one.
bool insideVirtualMachine() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        return (line + ' ').find(" hypervisor ") != std::string::npos;
    }
    return false;
}

}  // namespace oxle::media
