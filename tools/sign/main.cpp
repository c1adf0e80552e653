// oxlex-sign: creates signing certificates and packs, verifies and inspects
// packages. One command per run; it reads no configuration and no
// environment.
#include "files.h"
#include "script/pkg/certificate.h"
#include "script/pkg/package.h"
#include "script/pkg/secret.h"

#include <cstring>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pkg = oxle::script::pkg;
using oxle::sign::readFile;
using oxle::sign::writeFile;

// Exit codes of the process: 1 means a command was tried and failed, 2 that the command line
// didn't fit the usage.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// Owner only, because the secret key can be opened from this file with the password. A package is
// made to be passed on, so its mode is left to the umask: 022 turns 0666 into 0644.
constexpr mode_t kCertificateMode = 0600;
constexpr mode_t kPackageMode = 0666;

// Filled by run before a command starts and read through option; the keys keep their dashes, as in
// "--out".
std::map<std::string, std::string> gOptions;

// A missing option and one given as "" look the same to callers: both are empty. The reference
// points into gOptions or to the static string, so it stays good while a command runs.
const std::string& option(const std::string& name) {
    static const std::string none;
    auto it = gOptions.find(name);
    return it == gOptions.end() ? none : it->second;
}

int usage() {
    std::cerr
        << "usage:\n"
           "  oxlex-sign cert create --name \"Your Name\" [--organization \"...\"] [--email \"...\"] --password <pw> "
           "--out me.oxlecert\n"
           "  oxlex-sign pack <extension folder> --out tool.oxlex [--cert me.oxlecert --password <pw>] "
           "[--no-minify]\n"
           "  oxlex-sign verify tool.oxlex\n"
           "  oxlex-sign key me.oxlecert\n";
    return kUsage;
}

// Returns the exit code so a command can report and leave in one statement; loadSigner ignores it
// and returns false instead.
int fail(const std::string& message) {
    std::cerr << "oxlex-sign: " << message << "\n";
    return kFailed;
}

// Drops the success flag, so an unreadable file and an empty one both come back as "". The two
// arguments in the inner call select the oxle::sign function, so this doesn't call itself.
std::string readFile(const std::string& path) {
    std::string text;
    readFile(fs::path(path), text);
    return text;
}

// A file-system path from UTF-8 text.
fs::path u8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// The password lives in the options only as long as the run needs it.
struct PasswordWipe {
    ~PasswordWipe() {
        auto it = gOptions.find("--password");
        if (it != gOptions.end()) pkg::wipe(it->second);
    }
};

int certCreate() {
    const std::string& name = option("--name");
    const std::string& out = option("--out");
    // Name, password and output path are required; organization and email may stay empty.
    if (name.empty() || option("--password").empty() || out.empty()) return usage();
    pkg::Signer signer;
    signer.name = name;
    signer.organization = option("--organization");
    signer.email = option("--email");
    std::string text;
    try {
        text = pkg::createCertificate(signer, option("--password"));
    } catch (const std::exception& e) { return fail(std::string("can't create the certificate: ") + e.what()); }
    if (!writeFile(u8(out), text, kCertificateMode)) return fail("can't write " + out);
    std::cout << "Certificate for " << name << " written to " << out
              << ". Keep it and its password safe: every update of\n"
                 "your extensions must be signed with the same certificate.\n";
    return kOk;
}

// Prints its own error before returning false, so the caller only has to return kFailed. On
// success both out parameters are filled for pkg::pack.
bool loadSigner(pkg::Signer& signer, std::vector<std::uint8_t>& secretKey) {
    const std::string& cert = option("--cert");
    std::string text = readFile(cert);
    if (text.empty()) {
        fail("can't read the certificate " + cert);
        return false;
    }
    std::string error;
    if (!pkg::openCertificate(text, option("--password"), signer, secretKey, &error)) {
        fail(error);
        return false;
    }
    return true;
}

int packFolder(const std::string& folder) {
    const std::string& out = option("--out");
    if (out.empty()) return usage();
    std::map<std::string, std::string> files;
    std::string unreadable;
    if (!oxle::sign::collectFiles(fs::path(folder), files, &unreadable)) return fail(unreadable);
    pkg::Signer signer;
    std::vector<std::uint8_t> secretKey;
    // The certificate alone decides whether the package is signed; a password without --cert has
    // no effect on the result.
    bool signing = !option("--cert").empty();
    if (signing && !loadSigner(signer, secretKey)) return kFailed;
    std::string error;
    // Signer and key are passed together or are both null. The last argument asks for minifying,
    // and is true as long as --no-minify wasn't given. An empty result means failure, with the
    // reason in error.
    std::string bytes = pkg::pack(files, signing ? &signer : nullptr, signing ? &secretKey : nullptr, &error,
                                  option("--no-minify").empty());
    // Wiped right after its last use and before the result is checked, so the failing returns
    // below are covered too.
    pkg::wipe(secretKey);
    if (bytes.empty()) return fail(error);
    if (!writeFile(u8(out), bytes, kPackageMode)) return fail("can't write " + out);
    std::cout << "Packed " << files.size() << " files into " << out
              << (signing ? ", signed by " + signer.name : std::string(", unsigned (only for Developer Mode)"))
              << ".\n";
    return kOk;
}

int verify(const std::string& file) {
    pkg::Package p = pkg::open(readFile(file));
    // State 2 carries an error and state 0 a signer; any other state is reported as unsigned.
    if (p.state == 2) return fail(p.error);
    std::string who = "Unsigned";
    if (p.state == 0) {
        who = "Signed by " + p.signer.name;
        if (!p.signer.organization.empty()) who += " (" + p.signer.organization + ")";
    }
    std::cout << who << ", " << p.files.size() << " files, intact.\n";
    return kOk;
}

// Prints the public key without opening the certificate: the quoted value
// after the first quoted "publicKey" and its colon.
int key(const std::string& file) {
    std::string text = readFile(file);
    const std::string name = "\"publicKey\"";
    std::size_t at = text.find(name);
    if (at == std::string::npos) return fail("not a certificate");
    auto skipBlanks = [&](std::size_t i) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
        return i;
    };
    // With "publicKey" : "abc" at the start of the text, the name takes 11 characters, the colon
    // is found at 12, the opening quote at 14 and the closing one at 18, so 3 characters from 15
    // on are printed. Escapes are not decoded: the value ends at the next quote.
    std::size_t colon = skipBlanks(at + name.size());
    if (colon >= text.size() || text[colon] != ':') return fail("not a certificate");
    std::size_t open = skipBlanks(colon + 1);
    if (open >= text.size() || text[open] != '"') return fail("not a certificate");
    std::size_t close = text.find('"', open + 1);
    if (close == std::string::npos) return fail("not a certificate");
    std::cout << text.substr(open + 1, close - open - 1) << "\n";
    return kOk;
}

int run(int argc, char** argv) {
    if (argc < 2) return usage();
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // rfind from position 0 can only match at the start, which makes this a prefix test. A
        // word with a single dash counts as a plain word.
        if (arg.rfind("--", 0) != 0) {
            words.push_back(arg);
            continue;
        }
        // The one option without a value; it has to be handled before the general case, which
        // would take the next word as its value.
        if (arg == "--no-minify") {
            gOptions[arg].assign(1, '1');
            continue;
        }
        if (i + 1 >= argc) return usage();
        std::string& value = gOptions[arg];
        pkg::wipe(value);  // a repeated --password leaves no copy behind
        value = argv[++i];
        // The password's bytes in the argument list are wiped too, so the
        // process's command line no longer shows them.
        if (arg == "--password") std::memset(argv[i], 0, std::strlen(argv[i]));
    }
    // Each command needs a second word: "create" after cert, a folder or file after the others.
    if (words.size() < 2) return usage();
    const std::string& command = words[0];
    if (command == "cert") return words[1] == "create" ? certCreate() : usage();
    if (command == "pack") return packFolder(words[1]);
    if (command == "verify") return verify(words[1]);
    if (command == "key") return key(words[1]);
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    // Declared outside the try, so the stored password is wiped when main returns, also after a
    // command that threw.
    PasswordWipe wipeAtEnd;
    try {
        return run(argc, argv);
    } catch (const std::exception& e) { return fail(e.what()); }
}
