// The program's stand-in in the describe tests: started as
// "describe_child --ofx-describe BINARY OUTPUT", it makes the same check the
// program's entry point makes. OFX_DESCRIBE_CHILD picks a misbehaving child:
//   no-output   exits 0 without writing anything
//   unwritable  describes into a folder that does not exist (exit 2)
//   foreign     writes a record of another binary
//   wrong-type  writes a record whose index is a text
//   where       writes one record whose error is the output path and the
//               mode of its folder in octal
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ofx/discovery.h"

// The plug-ins' faults must end this process with their own signal, not a
// sanitizer's report and exit code. The leak scan at exit would take most
// of each short run; the same describing code runs in the test process,
// where leaks are looked for.
extern "C" const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:detect_leaks=0";
}
extern "C" const char* __tsan_default_options() { return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0"; }

namespace {

int writeText(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return out ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace oxle::ofx;
    const char* set = std::getenv("OFX_DESCRIBE_CHILD");
    const std::string fault = set ? set : "";
    if (fault.empty() || argc < 4) {
        if (std::optional<int> code = describeCommand(argc, argv)) return *code;
        return 64;
    }
    if (fault == "no-output") return 0;
    if (fault == "unwritable") return describeMain(argv[2], std::string(argv[3]) + ".missing/out.json");
    if (fault == "wrong-type")
        return writeText(argv[3], R"([{"binary": ")" + std::string(argv[2]) + R"(", "index": "0"}])");
    PluginInfo record;
    record.binary = fault == "foreign" ? "/elsewhere/other.ofx" : argv[2];
    if (fault == "where") {
        struct stat info {};
        ::stat(std::filesystem::path(argv[3]).parent_path().c_str(), &info);
        char mode[16];
        std::snprintf(mode, sizeof mode, " %o", static_cast<unsigned>(info.st_mode & 07777));
        record.error = argv[3] + std::string(mode);
    }
    return writeText(argv[3], pluginsToJson({record}));
}
