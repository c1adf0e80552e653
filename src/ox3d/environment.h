// Image-based lighting of 3D scenes: equirectangular environment pictures,
// six copies prefiltered for rising roughness, nine spherical-harmonic
// coefficients for diffuse light, the split-sum BRDF table, the built-in
// procedural studio, and the 3D resources folder with its environment list.
//
// Thread rule: an EnvIBL is immutable once getEnvironment returns it and its
// sampling takes no lock. Every function here is safe on any thread:
// g_envMutex guards the resources folder and the environment cache; the
// BRDF table is built once under a once-flag.
#pragma once

#include "ox3d/scene.h"
#include "ox3d/vecmath.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ox3d {

// One equirectangular picture: texel (i, j) looks along
// d = (sin t sin p, cos t, -sin t cos p) with p = 2 pi (i + 0.5) / width - pi
// and t = pi (j + 0.5) / height; row 0 looks straight up.
struct EnvLevel {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<vec3> pixels;  // linear RGB, row-major

    // Bilinear, columns wrapping and rows clamped; black for an empty level.
    vec3 sample(float u, float v) const;
    // Catmull-Rom bicubic, same addressing, each channel at least 0.
    vec3 sampleCubic(float u, float v) const;
};

struct EnvIBL {
    uint64_t id = 0;
    std::vector<EnvLevel> specularLevels;  // level k prefiltered for roughness k / 5
    std::array<vec3, 9> sh{};
    EnvLevel base;  // the picture at most 4096 wide, for backgrounds
    bool none = false;

    // Yaw turns the environment about +Y, in radians.
    vec3 irradiance(const vec3& n, float yaw) const;
    vec3 specular(const vec3& d, float roughness, float yaw) const;
    vec3 radiance(const vec3& d, float roughness, float yaw) const;
};

// The (u, v) at which a direction is looked up in an equirectangular level.
vec2 envUV(const vec3& d, float yaw);
// The direction texel (i, j) of a width x height level looks along.
vec3 envTexelDir(int i, int j, int width, int height);

// 32 rows (roughness) x 32 columns (NdotV) of (scale, bias).
extern std::array<vec2, 32 * 32> g_brdfLUT;
extern std::once_flag g_brdfOnce;
void buildBRDF();
const vec2* envBRDFLUT();
vec2 envBRDF(float NdotV, float roughness);

extern std::string g_resourceDir;
extern std::unordered_map<std::string, std::shared_ptr<const EnvIBL>> g_envCache;
extern std::mutex g_envMutex;

void setResourceDir(const std::string& dir);
std::string resourceDir();
// The ".hdr" and ".exr" files of the resources folder's "hdri/", sorted by
// their lower-cased names.
std::vector<std::string> listResourceHDRs();
// The tail from the last "." lower-cased, empty without a ".".
std::string lowerExt(const std::string& path);

// Reads an environment picture (".exr" or anything the image decoder reads);
// out changes only on success.
bool loadEnvImage(const std::string& path, EnvLevel& out, std::string* error = nullptr);
EnvLevel downsample(const EnvLevel& level);

// The lighting of a setting, cached per setting (at most 4 records). Never
// null: a picture that cannot be read gives the studio lighting.
std::shared_ptr<const EnvIBL> getEnvironment(const Environment& env);

// Turns one picture into lighting: base, working picture, six levels, SH.
std::shared_ptr<EnvIBL> buildIBL(const EnvLevel& picture);
// The 512 x 256 procedural studio with its four softboxes.
EnvLevel studioPicture();

// The glossy prefiltering of buildIBL: the chain of halvings of the working
// picture, one texel's prefiltered radiance, and one whole level (rows on
// the shared workers).
std::vector<EnvLevel> envSamplingChain(const EnvLevel& working);
vec3 prefilteredRadiance(const std::vector<EnvLevel>& chain, const vec3& n, float roughness, float texelSolidAngle);
EnvLevel prefilterLevel(const std::vector<EnvLevel>& chain, float roughness, float texelSolidAngle, int width);

}  // namespace ox3d
