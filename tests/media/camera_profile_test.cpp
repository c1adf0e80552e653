#include "media/camera_profile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace oxle::media {
namespace {

std::string be32(std::uint64_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A box of the type around a body.
std::string box(const std::string& type, const std::string& body) { return be32(body.size() + 8) + type + body; }

std::string xml(const std::string& gamma, const std::string& primaries) {
    return "<?xml version=\"1.0\"?><NonRealTimeMeta><AcquisitionRecord><Group name=\"CameraUnitMetadataSet\">"
           "<Item name=\"CaptureGammaEquation\" value=\"" +
           gamma +
           "\"/>"
           "<Item name=\"CaptureColorPrimaries\" value=\"" +
           primaries +
           "\"/>"
           "</Group></AcquisitionRecord></NonRealTimeMeta>";
}

std::string scan(const std::string& bytes) {
    std::istringstream in(bytes);
    return cameraColorProfile(in);
}

const std::string kFtyp = box("ftyp", std::string("qt  \0\0\0\0qt  ", 12));
const std::string kMdat = box("mdat", std::string(100, 'x'));

TEST(CameraProfile, GammaAndPrimariesChooseTheProfile) {
    struct Case {
        const char* gamma;
        const char* primaries;
        const char* profile;
    };
    const Case cases[] = {
        {"s-log3-cine", "S-Gamut3.Cine", "slog3-sgamut3cine"},
        {"S-Log3", "s-gamut3.cine", "slog3-sgamut3cine"},
        {"s-log3", "S-Gamut3", "slog3-sgamut3"},
        {"S-LOG3-CINE", "S-Gamut3", "slog3-sgamut3"},
        {"s-log2", "S-Gamut3.Cine", "slog2-sgamut"},
        {"s-log2", "", "slog2-sgamut"},
        {"rec709", "rec709", ""},
        {"s-log", "S-Gamut", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gamma);
        for (const char* type : {"uuid", "udta", "meta"})
            EXPECT_EQ(scan(kFtyp + kMdat + box(type, xml(c.gamma, c.primaries))), c.profile) << type;
        EXPECT_EQ(scan(kFtyp + box("moov", xml(c.gamma, c.primaries))), "") << "other boxes are not read";
    }
}

TEST(CameraProfile, ValueMarkerMustBeNearTheName) {
    const std::string near = "CaptureGammaEquation\" value=\"s-log2\"";
    EXPECT_EQ(scan(box("uuid", near)), "slog2-sgamut");
    // 64 bytes from the start of the name to the marker is the limit.
    const std::string at64 = "CaptureGammaEquation" + std::string(44, ' ') + "value=\"s-log2\"";
    EXPECT_EQ(scan(box("uuid", at64)), "slog2-sgamut");
    const std::string at65 = "CaptureGammaEquation" + std::string(45, ' ') + "value=\"s-log2\"";
    EXPECT_EQ(scan(box("uuid", at65)), "");
    // Metadata spread over two boxes is read together.
    EXPECT_EQ(scan(box("udta", "CaptureGammaEquation value=\"s-log3\"") +
                   box("uuid", "CaptureColorPrimaries value=\"S-Gamut3.Cine\"")),
              "slog3-sgamut3cine");
}

TEST(CameraProfile, BoxSizesAtTheLimits) {
    const std::string meta = xml("s-log2", "");
    // 4 MiB boxes are skipped, one byte less is read.
    const std::size_t limit = 4194304;
    const std::string pad(limit - 8 - meta.size(), ' ');
    EXPECT_EQ(scan(box("udta", meta + pad)), "");
    EXPECT_EQ(scan(box("udta", meta + pad.substr(1))), "slog2-sgamut");
    // Size 0 runs to the end of the file.
    EXPECT_EQ(scan(kFtyp + be32(0) + "uuid" + meta), "slog2-sgamut");
    // Size 1 takes the 64-bit size that follows.
    const std::string big = be32(1) + "uuid" + be32(0) + be32(16 + meta.size()) + meta;
    EXPECT_EQ(scan(kFtyp + big + kMdat), "slog2-sgamut");
}

TEST(CameraProfile, BrokenBoxesEndTheWalk) {
    const std::string meta = box("uuid", xml("s-log2", ""));
    const std::string cases[] = {
        be32(4) + "free" + meta,                                        // size below 8
        be32(1) + "free" + be32(0) + be32(8) + meta,                    // extended size below 16
        be32(1000) + "free" + meta,                                     // more than the file holds
        be32(1) + "free" + be32(0xFFFFFFFF) + be32(0xFFFFFFF0) + meta,  // huge extended size
        std::string("\0\0\0", 3),                                       // shorter than a header
        "",
    };
    for (const std::string& bytes : cases) EXPECT_EQ(scan(bytes), "");
    // A metadata box cut short by the end of the file is not read either.
    const std::string whole = meta;
    EXPECT_EQ(scan(whole.substr(0, whole.size() - 1)), "");
}

TEST(CameraProfile, ReadsFilesAndIgnoresMissingOnes) {
    const auto path = std::filesystem::temp_directory_path() / "oxle_camera_profile_test.mov";
    {
        std::ofstream out(path, std::ios::binary);
        out << kFtyp << kMdat << box("uuid", xml("s-log3", "S-Gamut3"));
    }
    EXPECT_EQ(cameraColorProfile(path.string()), "slog3-sgamut3");
    std::filesystem::remove(path);
    EXPECT_EQ(cameraColorProfile(path.string()), "");
}

}  // namespace
}  // namespace oxle::media
