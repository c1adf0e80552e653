// Offscreen OpenGL for overlays: one legacy (compatibility profile) OSMesa
// context, rendering in software without a display, made current on a small
// buffer of its own for each drawing and released before returning. The
// drawing itself goes to a framebuffer object (RGBA8 colour,
// DEPTH24_STENCIL8) through the EXT entry points, kept while the view size
// stays the same.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include <array>
#include <mutex>

#include "ofx/overlay.h"

namespace oxle::ofx::detail {

namespace {

// The buffer the context is current on; drawing never reaches it.
constexpr int kBufferSide = 4;

// Made once and kept for the process.
struct Gl {
    // Stays null when creation fails; ready is then false and drawing is refused.
    OSMesaContext context = nullptr;
    // Must live as long as the context can be current on it, hence a member and not a local: 4 * 4
    // pixels of 4 bytes, 64 bytes.
    std::array<GLubyte, kBufferSide * kBufferSide * 4> buffer{};
    PFNGLGENFRAMEBUFFERSEXTPROC genFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSEXTPROC deleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFEREXTPROC bindFramebuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC checkFramebufferStatus = nullptr;
    PFNGLGENRENDERBUFFERSEXTPROC genRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSEXTPROC deleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFEREXTPROC bindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEEXTPROC renderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC framebufferRenderbuffer = nullptr;
    // Object names of the kept framebuffer and its two renderbuffers; 0 means none.
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depthStencil = 0;
    // Size of the last complete framebuffer, or 0 by 0 after a failed one, so that the next
    // request builds anew.
    int width = 0;
    int height = 0;
    // Written once inside call_once, so it can be read after get returns without taking the mutex.
    bool ready = false;
    std::mutex mutex;  // one drawing at a time

    static Gl& get();
    // Call with the mutex held: the context is shared, and it can be current on just one thread at
    // a time.
    bool makeCurrent() {
        return OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_BYTE, kBufferSide, kBufferSide) == GL_TRUE;
    }
    // A null context detaches the current one from this thread, so that the next drawing may come
    // from another thread.
    static void release() { OSMesaMakeCurrent(nullptr, nullptr, GL_UNSIGNED_BYTE, 0, 0); }
    bool framebufferFor(int w, int h);
};

template <class Function>
bool entry(Function& to, const char* name) {
    to = reinterpret_cast<Function>(OSMesaGetProcAddress(name));
    return to != nullptr;
}

// Setup is tried once. If the context or an entry point is missing, ready stays false and later
// calls do not try again.
Gl& Gl::get() {
    static Gl gl;
    static std::once_flag once;
    std::call_once(once, [] {
        // Name and value pairs, ended by a single 0.
        const int attributes[] = {OSMESA_FORMAT,
                                  OSMESA_RGBA,
                                  OSMESA_DEPTH_BITS,
                                  24,
                                  OSMESA_STENCIL_BITS,
                                  8,
                                  OSMESA_ACCUM_BITS,
                                  0,
                                  OSMESA_PROFILE,
                                  OSMESA_COMPAT_PROFILE,
                                  0};
        gl.context = OSMesaCreateContextAttribs(attributes, nullptr);
        if (!gl.context) return;
        gl.ready = entry(gl.genFramebuffers, "glGenFramebuffersEXT") &&
                   entry(gl.deleteFramebuffers, "glDeleteFramebuffersEXT") &&
                   entry(gl.bindFramebuffer, "glBindFramebufferEXT") &&
                   entry(gl.checkFramebufferStatus, "glCheckFramebufferStatusEXT") &&
                   entry(gl.genRenderbuffers, "glGenRenderbuffersEXT") &&
                   entry(gl.deleteRenderbuffers, "glDeleteRenderbuffersEXT") &&
                   entry(gl.bindRenderbuffer, "glBindRenderbufferEXT") &&
                   entry(gl.renderbufferStorage, "glRenderbufferStorageEXT") &&
                   entry(gl.framebufferRenderbuffer, "glFramebufferRenderbufferEXT");
    });
    return gl;
}

// With the context current: the framebuffer at w by h, made anew when the
// size changed. An incomplete one is left unbound and its size forgotten.
bool Gl::framebufferFor(int w, int h) {
    // Nothing is bound on this path; pass binds the framebuffer itself.
    if (framebuffer && width == w && height == h) return true;
    // Reached on a size change and also after an incomplete attempt, whose objects still have
    // names and are freed here.
    if (framebuffer) deleteFramebuffers(1, &framebuffer);
    if (colour) deleteRenderbuffers(1, &colour);
    if (depthStencil) deleteRenderbuffers(1, &depthStencil);
    framebuffer = colour = depthStencil = 0;
    width = height = 0;
    genFramebuffers(1, &framebuffer);
    bindFramebuffer(GL_FRAMEBUFFER_EXT, framebuffer);
    genRenderbuffers(1, &colour);
    bindRenderbuffer(GL_RENDERBUFFER_EXT, colour);
    renderbufferStorage(GL_RENDERBUFFER_EXT, GL_RGBA8, w, h);
    framebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour);
    genRenderbuffers(1, &depthStencil);
    bindRenderbuffer(GL_RENDERBUFFER_EXT, depthStencil);
    renderbufferStorage(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, w, h);
    // Depth and stencil share one packed renderbuffer, so the same name is attached at both
    // points.
    framebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depthStencil);
    framebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depthStencil);
    bindRenderbuffer(GL_RENDERBUFFER_EXT, 0);
    if (checkFramebufferStatus(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT) {
        bindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
        return false;
    }
    width = w;
    height = h;
    return true;
}

// One pass over a background of the grey level: draw, then read back every
// pixel (bottom row first).
void pass(Gl& gl, int width, int height, const std::array<double, 6>& t, GLfloat background,
          const std::function<void()>& draw, std::vector<std::uint8_t>& pixels) {
    gl.bindFramebuffer(GL_FRAMEBUFFER_EXT, gl.framebuffer);
    glViewport(0, 0, width, height);
    // Both passes must start from equal state, or the matte would take a state difference for
    // transparency. Matrices are reloaded too, as glPopAttrib does not bring them back.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glLineWidth(1);
    glPointSize(1);
    glColor4f(1, 1, 1, 1);
    glClearColor(background, background, background, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Top and bottom are swapped, so the drawing sees the origin at the top left with y growing
    // downwards.
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    // Column-major form of x' = t0 x + t2 y + t4 and y' = t1 x + t3 y + t5. With t = {2, 0, 0, 2,
    // 10, 20} the point (5, 5) lands on (20, 30).
    const GLdouble matrix[16] = {t[0], t[1], 0, 0, t[2], t[3], 0, 0, 0, 0, 1, 0, t[4], t[5], 0, 1};
    glLoadMatrixd(matrix);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    setDrawActive(true);
    draw();
    setDrawActive(false);
    glPopAttrib();
    glFinish();
    pixels.resize(static_cast<std::size_t>(width) * height * 4);
    // Pixel store settings are client state, outside glPushAttrib, so this is set here. RGBA rows
    // are multiples of 4 bytes, so this alignment adds no padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
}

}  // namespace

// Runs draw twice, over black and over white, so it has to draw the same thing both times. False
// leaves out empty; true can leave it empty too, when nothing was drawn.
bool drawGlOverlay(int width, int height, const std::array<double, 6>& transform, const std::function<void()>& draw,
                   std::vector<std::uint8_t>& out) {
    out.clear();
    if (width <= 0 || height <= 0) return false;
    Gl& gl = Gl::get();
    if (!gl.ready) return false;
    const std::lock_guard lock(gl.mutex);
    if (!gl.makeCurrent()) return false;
    if (!gl.framebufferFor(width, height)) {
        Gl::release();
        return false;
    }
    std::vector<std::uint8_t> black, white;
    pass(gl, width, height, transform, 0, draw, black);
    pass(gl, width, height, transform, 1, draw, white);
    gl.bindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
    Gl::release();
    out = differenceMatte(black.data(), white.data(), width, height);
    return true;
}

// Coverage a over black gives a * c, and over white a * c + (255 - a), so the difference of the
// two is 255 - a. Half-covered red reads (128, 0, 0) and (255, 127, 127): d is 509 - 128 = 381,
// alpha 255 - 127 = 128, and the result is (128, 0, 0, 128), premultiplied.
std::vector<std::uint8_t> differenceMatte(const std::uint8_t* black, const std::uint8_t* white, int width, int height) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4, 0);
    bool drawn = false;
    for (int r = 0; r < height; ++r) {
        // Flips the rows: the input starts at the bottom, the output at the top. With height 3,
        // row 0 comes from row 2.
        const std::size_t from = static_cast<std::size_t>(height - 1 - r) * width * 4;
        std::uint8_t* to = out.data() + static_cast<std::size_t>(r) * width * 4;
        for (int x = 0; x < width; ++x, to += 4) {
            const std::uint8_t* b = black + from + static_cast<std::size_t>(x) * 4;
            const std::uint8_t* w = white + from + static_cast<std::size_t>(x) * 4;
            const int d = (w[0] + w[1] + w[2]) - (b[0] + b[1] + b[2]);
            // A pixel darker over white than over black makes d negative; the limit stops alpha
            // from passing 255.
            const int alpha = std::min(255 - d / 3, 255);
            // An untouched pixel has d = 765, so alpha is 0 and it stays transparent black.
            if (alpha <= 0) continue;
            const auto a = static_cast<std::uint8_t>(alpha);
            // A premultiplied colour may not exceed its alpha, which rounding could otherwise
            // cause.
            to[0] = std::min(b[0], a);
            to[1] = std::min(b[1], a);
            to[2] = std::min(b[2], a);
            to[3] = a;
            drawn = true;
        }
    }
    if (!drawn) out.clear();
    return out;
}

}  // namespace oxle::ofx::detail
