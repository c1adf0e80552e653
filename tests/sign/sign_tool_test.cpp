/*
 * Tests the oxlex-sign program from outside: the fixture starts it as a child process, and the
 * tests compare its exit code, its two output streams and the files it leaves. Each test works in
 * its own temporary folder, which also receives the captured output and is removed afterwards.
 * Exit code 2 stands for a wrong command line, 1 for a failure with a one-line reason, and 0 for
 * success. The expected messages are exact, so rewording one in the tool means changing it here.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Result {
    // Stays -1 when the tool did not exit by itself, for example when a signal ended it.
    int exit = -1;
    std::string out;
    std::string err;
};

// Returns the bytes unchanged. A file that can't be opened gives an empty string, so a caller
// can't tell it from an empty file.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before the tool is started.
    std::ofstream(p, std::ios::binary) << bytes;
}

const char* const kUsage =
    "usage:\n"
    "  oxlex-sign cert create --name \"Your Name\" [--organization \"...\"] [--email \"...\"] --password <pw> --out "
    "me.oxlecert\n"
    "  oxlex-sign pack <extension folder> --out tool.oxlex [--cert me.oxlecert --password <pw>] [--no-minify]\n"
    "  oxlex-sign verify tool.oxlex\n"
    "  oxlex-sign key me.oxlecert\n";

class SignTool : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/oxlex-sign-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // mkdtemp makes the folder accessible to its owner alone, which would keep the nobody user
        // from reaching the files in it.
        fs::permissions(dir_, fs::perms::all);  // also for the unprivileged run below
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the tool with the arguments, optionally as an unprivileged user.
    Result run(const std::vector<std::string>& args, bool unprivileged = false) {
        // Files take the output instead of pipes, so the tool can't block on a full pipe while the
        // parent waits for it to end.
        fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        pid_t pid = fork();
        if (pid == 0) {
            // Both files are opened before the user is switched, so the unprivileged tool writes
            // through descriptors it already has.
            int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            dup2(o, 1);
            dup2(e, 2);
            // Only root has to step down; for another user the tool runs with the rights the test
            // has.
            if (unprivileged && geteuid() == 0) {
                const passwd* nobody = getpwnam("nobody");
                // The group goes first, because after setuid the process may no longer change it.
                // The codes 97 here and 98 below tell a failed setup from the tool's own 0, 1 and
                // 2. _exit leaves without running the exit handlers and buffers copied from the
                // test process.
                if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(97);
            }
            std::vector<char*> argv;
            std::string program = OXLEX_SIGN_PATH;
            argv.push_back(program.data());
            // execv wants pointers to writable characters, and args is const. argv only points
            // into program and copies, so both must live, unchanged, until the call.
            std::vector<std::string> copies = args;
            for (std::string& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(98);
        }
        int status = 0;
        // The output is read only after the child has ended, so it is complete.
        waitpid(pid, &status, 0);
        Result r;
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // An extension folder with hidden files and folders at several depths.
    std::string makeExtension() {
        // Three files are visible: manifest.json, main.js and lib/util.js. The other four are
        // hidden themselves or lie in a hidden folder, and pack has to leave them out, hence
        // "Packed 3 files" below.
        fs::path ext = dir_ / "ext";
        spit(ext / "manifest.json", R"({"id": "com.example.tool", "name": "Tool", "main": "main.js"})");
        spit(ext / "main.js", "// panel\nfunction render() {\n  return 1;\n}\n");
        spit(ext / "lib" / "util.js", "var  x = 1 ;");
        spit(ext / ".hidden", "secret");
        spit(ext / ".git" / "config", "[core]");
        spit(ext / "lib" / ".cache" / "blob", "x");
        spit(ext / "lib" / ".DS_Store", "x");
        return ext.string();
    }

    std::string makeCertificate(const std::string& name, const std::string& organization) {
        std::string cert = path(name + ".oxlecert");
        std::vector<std::string> args = {"cert", "create", "--name", name, "--password", "pw 1", "--out", cert};
        // An empty organization leaves the option out altogether instead of passing an empty
        // value.
        if (!organization.empty()) args.insert(args.end(), {"--organization", organization});
        Result r = run(args);
        // The ASSERT macros return without a value and so can't be used in a function that returns
        // a string. After a failure here the test goes on with a path that may not exist.
        EXPECT_EQ(r.exit, 0) << r.err;
        return cert;
    }

    fs::path dir_;
};

TEST_F(SignTool, IncompleteCommandLinesPrintTheUsage) {
    // Each list breaks the usage in one way or another: a missing command, a missing or empty
    // option value, an unknown command, or the wrong case, as in Verify.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"verify"},
        {"cert"},
        {"cert", "make"},
        {"cert", "create", "--name", "A", "--out", "x.oxlecert"},
        {"cert", "create", "--password", "p", "--out", "x.oxlecert"},
        {"cert", "create", "--name", "A", "--password", "p"},
        {"pack", "folder"},
        {"pack", "folder", "--out"},
        {"pack", "folder", "--out", ""},
        {"sign", "folder"},
        {"--out", "x"},
        {"Verify", "x.oxlex"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        Result r = run(args);
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.err, kUsage);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(SignTool, EndToEnd) {
    std::string cert = makeCertificate("Ada Example", "Example Works");
    struct stat st {};
    ASSERT_EQ(stat(cert.c_str(), &st), 0);
    // The mask drops the file type bits. What is left must be read and write for the owner and
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    nlohmann::json certJson = nlohmann::json::parse(slurp(cert));
    EXPECT_EQ(certJson["format"], "oxlecert");
    EXPECT_EQ(certJson["organization"], "Example Works");

    std::string ext = makeExtension();
    std::string signedPkg = path("signed.oxlex");
    // The space in the password needs no quoting, since the arguments reach the tool without a
    // shell.
    Result r = run({"pack", ext, "--out", signedPkg, "--cert", cert, "--password", "pw 1"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "Packed 3 files into " + signedPkg + ", signed by Ada Example.\n");
    EXPECT_EQ(r.err, "");

    // Options first, --no-minify before the folder, --password without --cert.
    std::string unsignedPkg = path("unsigned.oxlex");
    r = run({"--out", unsignedPkg, "pack", "--no-minify", ext, "--password", "unused"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "Packed 3 files into " + unsignedPkg + ", unsigned (only for Developer Mode).\n");

    r = run({"verify", signedPkg});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "Signed by Ada Example (Example Works), 2 files, intact.\n");
    r = run({"verify", unsignedPkg});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "Unsigned, 2 files, intact.\n");

    r = run({"key", cert});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, certJson["publicKey"].get<std::string>() + "\n");

    // One changed byte in the body and the package no longer verifies.
    std::string bytes = slurp(signedPkg);
    // Flipping the lowest bit changes the byte whatever its value was and keeps the file's length.
    bytes[bytes.size() - 5] ^= 1;
    spit(path("tampered.oxlex"), bytes);
    r = run({"verify", path("tampered.oxlex")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "oxlex-sign: the package was changed after it was signed\n");
    EXPECT_EQ(r.out, "");

    // A wrong password.
    r = run({"pack", ext, "--out", path("x.oxlex"), "--cert", cert, "--password", "nope"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "oxlex-sign: wrong password for the certificate\n");
    // The failed pack must not leave a package behind.
    EXPECT_FALSE(fs::exists(path("x.oxlex")));
}

TEST_F(SignTool, SignerWithoutOrganization) {
    std::string cert = makeCertificate("Bo", "");
    std::string ext = makeExtension();
    Result r = run({"pack", ext, "--out", path("p.oxlex"), "--cert", cert, "--password", "pw 1"});
    ASSERT_EQ(r.exit, 0) << r.err;
    r = run({"verify", path("p.oxlex")});
    // Without an organization the name stands alone, with no empty brackets after it.
    EXPECT_EQ(r.out, "Signed by Bo, 2 files, intact.\n");
}

TEST_F(SignTool, FailuresSayWhy) {
    std::string ext = makeExtension();
    fs::create_directories(dir_ / "empty");
    // The first text lacks the colon after the key and the second the closing quote, so key finds
    // no value in either. The third is not valid JSON but has key, colon and a quoted value across
    // a line break: key prints VALUE from it, while pack calls it damaged.
    spit(path("not-a-cert.txt"), "{\"publicKey\" \"x\"}");
    spit(path("open-quote.txt"), "{\"publicKey\": \"abc");
    spit(path("loose.txt"), "junk \"publicKey\" :\n \"VALUE\" more junk");
    spit(path("empty.oxlecert"), "");
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string out;
        // Given without the "oxlex-sign: " prefix and the final newline, which the loop adds. A
        // text ending in a colon and a space is only the start of the message; the detail after it
        // is left open.
        std::string err;
    } cases[] = {
        {{"pack", path("missing"), "--out", path("o.oxlex")}, 1, "", "can't read the folder " + path("missing")},
        {{"pack", path("not-a-cert.txt"), "--out", path("o.oxlex")},
         1,
         "",
         "can't read the folder " + path("not-a-cert.txt")},
        {{"pack", path("empty"), "--out", path("o.oxlex")}, 1, "", "manifest.json is missing"},
        {{"pack", ext, "--out", path("o.oxlex"), "--cert", path("none.oxlecert")},
         1,
         "",
         "can't read the certificate " + path("none.oxlecert")},
        {{"pack", ext, "--out", path("o.oxlex"), "--cert", path("empty.oxlecert")},
         1,
         "",
         "can't read the certificate " + path("empty.oxlecert")},
        {{"pack", ext, "--out", path("o.oxlex"), "--cert", path("loose.txt")}, 1, "", "the certificate is damaged: "},
        {{"pack", ext, "--out", path("empty")}, 1, "", "can't write " + path("empty")},
        {{"cert", "create", "--name", "A", "--password", "p", "--out", path("no/such/dir/me.oxlecert")},
         1,
         "",
         "can't write " + path("no/such/dir/me.oxlecert")},
        {{"verify", path("missing.oxlex")}, 1, "", "not a .oxlex package"},
        {{"key", path("missing.oxlecert")}, 1, "", "not a certificate"},
        {{"key", path("not-a-cert.txt")}, 1, "", "not a certificate"},
        {{"key", path("open-quote.txt")}, 1, "", "not a certificate"},
        {{"key", path("loose.txt")}, 0, "VALUE\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Result r = run(c.args);
        EXPECT_EQ(r.exit, c.exit);
        EXPECT_EQ(r.out, c.out);
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else if (c.err.ends_with(": ")) {
            // rfind from position 0 can match only at the very start, so this checks the beginning
            // of the message.
            EXPECT_EQ(r.err.rfind("oxlex-sign: " + c.err, 0), 0u) << r.err;
        } else {
            EXPECT_EQ(r.err, "oxlex-sign: " + c.err + "\n");
        }
    }
    // The failing packs write to this one path, except the one aimed at the existing folder
    // "empty", which must still be a folder afterwards.
    EXPECT_FALSE(fs::exists(path("o.oxlex")));
    EXPECT_TRUE(fs::is_directory(path("empty")));
}

TEST_F(SignTool, AFailedPackLeavesTheOldPackageAlone) {
    std::string ext = makeExtension();
    std::string out = path("tool.oxlex");
    ASSERT_EQ(run({"pack", ext, "--out", out}).exit, 0);
    std::string before = slurp(out);
    // The manifest still names main.js as its main file, so the next pack fails while a good
    // package already stands at the target.
    fs::remove(fs::path(ext) / "main.js");
    Result r = run({"pack", ext, "--out", out});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "oxlex-sign: main.js is missing (the manifest's \"main\")\n");
    EXPECT_EQ(slurp(out), before);
    // Writing replaces the file whole and leaves no temporary file beside it.
    spit(fs::path(ext) / "main.js", "run()");
    ASSERT_EQ(run({"pack", ext, "--out", out}).exit, 0);
    // main.js now has other content than in the first pack, so different bytes show that the old
    // package was really replaced.
    EXPECT_NE(slurp(out), before);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    for (const std::string& n : names) EXPECT_EQ(n.find(".tmp-"), std::string::npos) << n;
}

// Reading fails for an unprivileged user; as root the tool runs as nobody.
TEST_F(SignTool, UnreadableFilesAndFoldersFailThePack) {
    // Root can read files whatever their permissions, so the failures below need another user to
    // show up.
    if (geteuid() == 0 && !getpwnam("nobody")) GTEST_SKIP() << "no unprivileged user to run as";
    std::string ext = makeExtension();
    std::string locked = (fs::path(ext) / "lib" / "util.js").string();
    fs::permissions(locked, fs::perms::none);
    Result r = run({"pack", ext, "--out", path("o.oxlex")}, true);
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "oxlex-sign: can't read " + locked + "\n");
    // The tool may run as nobody, who does not own the file, hence the read right for others. With
    // util.js readable again, the second pack can fail only on the folder.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);

    fs::path shut = fs::path(ext) / "shut";
    fs::create_directories(shut);
    spit(shut / "inside.txt", "x");
    // The permissions go last: without them a user other than root could not create the file
    // inside.
    fs::permissions(shut, fs::perms::none);
    r = run({"pack", ext, "--out", path("o.oxlex")}, true);
    EXPECT_EQ(r.exit, 1);
    // The message names the extension folder given on the command line, not the subfolder that is
    // closed.
    EXPECT_EQ(r.err, "oxlex-sign: can't read the folder " + ext + "\n");
    // TearDown has to list this folder to delete it, which a user other than root can't do while
    // it has no permissions.
    fs::permissions(shut, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(path("o.oxlex")));
}

}  // namespace
