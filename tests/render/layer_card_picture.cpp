// layer_card_picture FOLDER: a small composition (a sky over a ground, a sun
// and the word "Oxle") with a run of 3D layers on top, written into FOLDER
// as frame.png (the frame as the target holds it), beneath.png (the picture
// the 3D engine is offered of what lies beneath the run: the render size,
// upside down) and card.png (the card of a stroked rounded rectangle whose
// right part an inverted matte removes), to look at.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gpu/textures.h"
#include "media/still_image.h"
#include "render/picture_file.h"
#include "render/render_fixture.h"
#include "render/renderer.h"
#include "render/text/font_fixture.h"

using namespace oxle;
using render::testing::solid;

namespace {

constexpr int kW = 320, kH = 180;

// Captures the picture beneath the first run it is given.
class BeneathEngine : public render::Engine3D {
public:
    using Engine3D::Engine3D;
    canvas::Image render(const std::vector<const core::SceneLayer*>&, const core::SceneFrame&, int, int, bool,
                         const Callbacks& callbacks, int, int) override {
        if (!beneath && callbacks.backdrop) beneath = callbacks.backdrop();
        return {};
    }
    gpu::Texture beneath;
};

using render::testing::writeTexturePng;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: layer_card_picture FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    render::FontLibrary::setFontsFolder(render::test::kOpenSansFolder);
    gpu::Context* context = &render::testing::context();

    core::SceneFrame frame;
    frame.width = kW;
    frame.height = kH;
    frame.layers.push_back(solid(0, 0, kW, 120, {0.25, 0.45, 0.9, 1}));
    frame.layers.push_back(solid(0, 120, kW, 60, {0.1, 0.5, 0.1, 1}));
    core::SceneLayer sun = solid(40, 20, 50, 50, {1, 0.8, 0.1, 1});
    sun.kind = core::SceneKind::ellipse;
    sun.shape.edit().fillColor = sun.solidColor;
    frame.layers.push_back(sun);
    core::SceneLayer word = solid(150, 30, 160, 70, {});
    word.kind = core::SceneKind::text;
    word.text.edit().style = render::test::openSans("Oxle", 60);
    word.text.edit().ascent = 60;
    word.text.edit().color = {1, 1, 1, 1};
    frame.layers.push_back(word);
    core::SceneLayer box = solid(120, 110, 80, 40, {});
    box.kind = core::SceneKind::rectangle;
    box.shape.edit().roundness = 10;
    box.shape.edit().fillColor = {0.9, 0.2, 0.2, 1};
    box.shape.edit().stroke = true;
    box.shape.edit().strokeWidth = 6;
    box.shape.edit().strokeColor = {0.02, 0.02, 0.15, 1};
    box.threeD = true;
    box.matte = std::make_shared<core::SceneLayer>(solid(170, 100, 60, 60, {1, 1, 1, 1}));
    box.matteMode = 1;
    frame.layers.push_back(box);

    render::Renderer renderer(*context);
    auto engine = std::make_unique<BeneathEngine>(*context);
    BeneathEngine* beneath = engine.get();
    renderer.setEngine3DForTests(std::move(engine));
    render::View view;
    view.width = kW;
    view.height = kH;
    view.drawBackground = false;
    view.interactive = false;
    const canvas::Image drawn = renderer.render(frame, view);
    if (!drawn || !beneath->beneath) {
        std::fprintf(stderr, "no picture beneath the run\n");
        return 1;
    }
    const render::Engine3D::Card card = renderer.renderCard(frame.layers.back(), 3, true);
    if (!card.picture) {
        std::fprintf(stderr, "no card\n");
        return 1;
    }
    const bool ok = writeTexturePng(*context, drawn.texture, folder + "/frame.png") &&
                    writeTexturePng(*context, beneath->beneath, folder + "/beneath.png") &&
                    writeTexturePng(*context, card.picture.texture, folder + "/card.png");
    return ok ? 0 : 1;
}
