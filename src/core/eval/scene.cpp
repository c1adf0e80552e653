/*
 * Projects a layer's plane through the camera and looks up effect parameters by name.
 */
#include "core/eval/scene.h"

namespace oxle::core {

Mat3 SceneCamera::project(const Mat4& m) const {
    const Mat4 p = view * m;
    const auto& e = p.m;
    const double z = zoom;
    const double cx = center.x;
    const double cy = center.y;
    Mat3 r;
    // The plane has z = 0, so p's third column drops out; the last row is Z / zoom.
    r.m = {e[0] + cx * e[8] / z,
           e[1] + cx * e[9] / z,
           e[3] + cx * e[11] / z,
           e[4] + cy * e[8] / z,
           e[5] + cy * e[9] / z,
           e[7] + cy * e[11] / z,
           e[8] / z,
           e[9] / z,
           e[11] / z};
    return r;
}

const Value* SceneEffect::param(std::string_view name) const {
    for (const auto& [key, value] : params) {
        if (key == name) return &value;
    }
    return nullptr;
}

}  // namespace oxle::core
