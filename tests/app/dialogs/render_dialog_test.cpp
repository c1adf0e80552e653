/*
 * Checks how bitrate text is parsed, then drives the render dialog with simulated clicks, menu
 * picks and typed text. The app object holds the render settings and the dialog mirrors them, so a
 * typical test writes an app field, paints, and then reads the dialog's rectangles, notes and
 * buttons. Questions that would leave the dialog are caught: file choices end up in a fake dialog
 * backend and replace prompts in a confirmation hook whose answer the test gives later. The
 * encoder check and the dialog backend outlive a single test, so teardown puts them back.
 */
#include "app/dialogs/render_dialog.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "app/gpu_app_fixture.h"
#include "core/model/project.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "render/export/export_settings.h"
#include "ui/button.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/menu.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/widget_probe.h"

namespace oxle::app {
namespace {

namespace fs = std::filesystem;

// The number at the front counts and trailing text is ignored, so " 8 Mbit" gives 8. Results stay
// within 0 to 400: 500 and the overflowing "1e400" give 400, while negative values, nan and text
// without a number give 0, which the dialog shows as "Auto".
TEST(ParseBitrateTest, Texts) {
    struct Case {
        const char* text;
        double mbits;
    };
    const std::vector<Case> cases{{"12", 12}, {"7.5", 7.5}, {"500", 400}, {"1e400", 400}, {" 8 Mbit", 8}, {"0", 0},
                                  {"-3", 0},  {"nan", 0},   {"abc", 0},   {"", 0},        {"-inf", 0}};
    for (const Case& c : cases) EXPECT_EQ(parseBitrate(c.text), c.mbits) << c.text;
}

// A confirmation hook that keeps what it was asked.
struct Asked {
    std::string title;
    std::vector<std::string> lines;
    std::string button;
    // Kept so that a test can reply when it likes, and more than once: first with false, then with
    // true.
    std::function<void(bool)> answer;
};

// The dialog in a headless root over the fixture's small composition, on the
// CPU compute device so that a render can start.
class RenderDialogTest : public test::GpuAppTest {
protected:
    // Fonts are loaded once for the whole suite, before the first dialog is painted.
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
    }
    void SetUp() override {
        GpuAppTest::SetUp();
        root.setContent(std::make_unique<ui::Widget>());
        root.setSize(620, 600);
        // A fresh folder, so that files left by another test cannot bring up the replace question.
        app->renderFolder = freshFolder("Export");
    }
    void TearDown() override {
        encoderCheckHook = nullptr;
        // The pointer is set only by a test that installed a fake, so it doubles as the sign that
        // the backend has to be reset.
        if (dialogs) platform::setDialogBackend(nullptr);
        GpuAppTest::TearDown();
    }

    RenderDialog& open() {
        auto owned = std::make_unique<RenderDialog>(*app);
        dialog = owned.get();
        dialog->centerIn({0, 0, 620, 600});
        root.openPopup(std::move(owned), true);
        paint();
        return *dialog;
    }
    void paint() { root.paint(canvas.context(), 1); }
    bool isOpen() const {
        // Compares addresses and never follows the dialog pointer, so it may be asked after the
        // dialog has been closed and deleted.
        for (const ui::Root::Popup& popup : root.popups()) {
            if (popup.widget.get() == dialog) return true;
        }
        return false;
    }
    void click(float x, float y) {
        root.dispatch(ui::test::press(x, y));
        root.dispatch(ui::test::release(x, y));
        // Painting after the release lets menus and moved rows get their new bounds before the
        // test reads them or clicks again.
        paint();
    }
    // Aims 2 units inside the left edge at half height, which hits small checkboxes and wide rows
    // alike.
    void click(const ui::Rect& r) { click(r.left + 2, r.top + (r.bottom - r.top) / 2); }
    // The open menu on top, or null.
    ui::Menu* menu() const {
        if (root.popups().empty()) return nullptr;
        // The cast gives null when the top popup is the render dialog itself, so null means that
        // no menu is open on top.
        return dynamic_cast<ui::Menu*>(root.popups().back().widget.get());
    }
    // Picks the menu row with that label.
    void pick(const std::string& label) {
        ui::Menu* m = menu();
        // A failed assertion in this helper returns from pick alone; the calling test carries on.
        ASSERT_TRUE(m);
        const std::optional<ui::Rect> row = m->itemBounds(label);
        ASSERT_TRUE(row) << label;
        click(row->left + 4, row->top + (row->bottom - row->top) / 2);
    }
    // What the field's change callback does with typed text.
    static void type(ui::SearchField& field, const std::string& text) {
        // Caret and anchor both go to the end, which leaves nothing selected. Assigning the text
        // does not notify the dialog, so onChange is called by hand.
        field.edit.text = text;
        field.edit.caret = field.edit.anchor = text.size();
        field.onChange(text);
    }
    void compSettings(std::int32_t width, std::int32_t height, core::FrameRate rate) {
        app->setCompSettings(comp, core::Document::CompSettings{width, height, rate, app->frameTime(30)});
    }
    void askWith(std::vector<Asked>& asked) {
        // The hook records the question without answering it, so the render waits until the test
        // calls the stored function. It captures the list by reference, so the list has to live as
        // long as the hook can be called.
        app->confirmHook = [&asked](const std::string& title, const std::vector<std::string>& lines,
                                    const std::string& button, std::function<void(bool)> answer) {
            asked.push_back({title, lines, button, std::move(answer)});
        };
    }
    static void touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }

    ui::Root root;
    ui::Canvas canvas{620, 600};
    // Borrowed from the popup stack, which owns the dialog; open() points it at the newest one.
    RenderDialog* dialog = nullptr;
    std::unique_ptr<platform::Window> window;
    platform::FakeDialogs* dialogs = nullptr;
};

TEST_F(RenderDialogTest, BitrateFieldFollowsTheChoice) {
    open();
    ASSERT_TRUE(dialog->bitrateField->visible);
    EXPECT_EQ(dialog->bitrateField->placeholder, "Auto");
    // Focus decides which way the value flows. While the field has it, painting leaves the typed
    // text alone; without it, painting rewrites the text from app->renderBitrate.
    root.setFocus(dialog->bitrateField);
    type(*dialog->bitrateField, "7.5");
    EXPECT_EQ(app->renderBitrate, 7.5);
    type(*dialog->bitrateField, "abc");
    EXPECT_EQ(app->renderBitrate, 0);
    paint();
    EXPECT_EQ(dialog->bitrateField->edit.text, "abc");  // untouched while typed in
    // A spot in the bottom left corner of the content takes the focus away, and the paint inside
    // click then replaces "abc" with the text for 0, which is empty.
    click(dialog->content().left + 4, dialog->content().bottom - 4);
    EXPECT_EQ(root.focus(), nullptr);
    EXPECT_EQ(dialog->bitrateField->edit.text, "");  // the placeholder "Auto" shows
    app->renderBitrate = 18;
    paint();
    EXPECT_EQ(dialog->bitrateField->edit.text, "18");
    // PNG Sequence has no bitrate, so the field is hidden.
    app->renderFormat = 4;
    paint();
    EXPECT_FALSE(dialog->bitrateField->visible);
}

TEST_F(RenderDialogTest, PresetsSetFormatAndBitrateAndWarn) {
    // Starts on PNG Sequence so that the switch to format 0 is seen to come from the preset.
    app->renderFormat = 4;
    open();
    click(dialog->presetRect);
    pick("YouTube");
    EXPECT_EQ(app->renderPreset, 1);
    EXPECT_EQ(app->renderFormat, 0);
    EXPECT_EQ(app->renderBitrate, 3);  // the 64 x 48 comp: a quarter of 12 at least

    struct Case {
        std::int32_t preset, width, height;
        core::FrameRate rate;
        double mbits;
    };
    // Preset 1 starts from 12 for 1920 x 1080 at 30 fps. Doubling the rate makes it 18, one and a
    // half times as much, and 3840 x 2160 has four times the pixels, so 48. Preset 4 gives 25 at
    // that same large size, and preset 3 gives 10 for a vertical comp.
    const std::vector<Case> cases{{1, 1920, 1080, {30, 1}, 12},
                                  {1, 1920, 1080, {60, 1}, 18},
                                  {1, 3840, 2160, {30, 1}, 48},
                                  {4, 3840, 2160, {30, 1}, 25},
                                  {3, 1080, 1920, {30, 1}, 10}};
    for (const Case& c : cases) {
        compSettings(c.width, c.height, c.rate);
        app->renderFormat = 4;
        app->applyRenderPreset(c.preset);
        EXPECT_EQ(app->renderFormat, 0) << c.preset;
        EXPECT_EQ(app->renderBitrate, c.mbits) << c.preset << " " << c.width;
    }

    compSettings(1080, 1920, {30, 1});
    app->applyRenderPreset(1);
    // The note compares the comp's shape with the preset's and is worked out on each call, so no
    // paint is needed between changing the comp and reading it. It informs and changes no setting.
    EXPECT_EQ(dialog->shapeNote(), "YouTube shows 16:9; this comp is vertical, it is rendered as it is");
    compSettings(1920, 1080, {30, 1});
    EXPECT_EQ(dialog->shapeNote(), "");
    app->applyRenderPreset(5);
    EXPECT_EQ(dialog->shapeNote(),
              "Instagram Feed shows 4:5 portrait; this comp is landscape, it is rendered as it is");

    app->applyRenderPreset(3);
    compSettings(1080, 1920, {120, 1});
    EXPECT_EQ(dialog->rateWarning(),
              "The comp runs at 120.00 fps: TikTok takes at most 60. Change it in Composition Settings.");
    // Too high a rate only warns; rendering stays possible.
    EXPECT_TRUE(dialog->canRender());
    paint();
    // The limit is inclusive: exactly 60 passes, and so does 60000/1001, about 59.94.
    for (const core::FrameRate rate : {core::FrameRate{60, 1}, core::FrameRate{60000, 1001}}) {
        compSettings(1080, 1920, rate);
        EXPECT_EQ(dialog->rateWarning(), "");
    }
    app->applyRenderPreset(1);
    compSettings(1080, 1920, {120, 1});
    EXPECT_EQ(dialog->rateWarning(), "");  // YouTube takes any rate

    // Custom keeps what the preset set.
    app->applyRenderPreset(4);
    // Remembered instead of written as a number, since the test is about Custom leaving it
    // unchanged, whatever the preset worked out.
    const double mbits = app->renderBitrate;
    click(dialog->presetRect);
    pick("Custom");
    EXPECT_EQ(app->renderPreset, 0);
    EXPECT_EQ(app->renderFormat, 0);
    EXPECT_EQ(app->renderBitrate, mbits);
    EXPECT_EQ(dialog->shapeNote(), "");
}

TEST_F(RenderDialogTest, OutputLine) {
    // Sixty frames, so that frame 42 below lies inside the comp.
    resize(64, 48, 60);
    open();
    app->renderFormat = 5;
    app->setFrame(42);
    // A single frame carries the current frame number, padded to five digits: 42 becomes 00042.
    EXPECT_TRUE(dialog->outputLine().ends_with("_00042.png")) << dialog->outputLine();
    // Holds nine characters that file names may not contain; each one becomes a single underscore.
    // A sequence then shows ##### where the frame number goes.
    app->renderName = "a<b>c:d\"e/f\\g|h?i*j";
    app->renderFormat = 4;
    EXPECT_EQ(dialog->outputLine(), "\xE2\x86\x92 a_b_c_d_e_f_g_h_i_j_#####.png");
    // With no name typed, the comp's own name is used, both in the output line and as the field's
    // placeholder.
    app->renderName.clear();
    app->renderFormat = 2;
    const std::string name = app->project.item(comp)->name;
    EXPECT_EQ(dialog->outputLine(), "\xE2\x86\x92 " + name + ".mov");
    EXPECT_EQ(dialog->nameField->placeholder, name);

    // A format outside 0 to 7 is pulled to the nearest end: 9 acts as 7 (WAV) and -1 as 0 (H.264).
    // The dialog and the app's render target have to agree on this, or the line shown would differ
    // from the file written.
    app->renderFormat = 9;
    EXPECT_EQ(dialog->format(), 7);
    EXPECT_TRUE(dialog->outputLine().ends_with(".wav"));
    EXPECT_EQ(app->renderTarget_().format, render::kFormatWav);
    app->renderFormat = -1;
    EXPECT_EQ(dialog->format(), 0);
    EXPECT_TRUE(dialog->outputLine().ends_with(".mp4"));
    EXPECT_EQ(app->renderTarget_().format, render::kFormatH264);
    paint();

    // Typing a name writes it as typed.
    type(*dialog->nameField, "Final: cut");
    EXPECT_EQ(app->renderName, "Final: cut");
    // The colon is replaced when the output path is built, while the stored name keeps it, so the
    // field can go on showing what was typed.
    EXPECT_TRUE(app->renderOutputBase().ends_with("/Final_ cut"));
}

TEST_F(RenderDialogTest, MissingEncodersAndSilentComps) {
    // Reports just the video format with codec 0 as missing. It is set before open() because the
    // fallback is chosen as the dialog opens.
    encoderCheckHook = [](const RenderFormat& f) { return f.check != RenderFormat::Check::Video || f.codec != 0; };
    open();
    EXPECT_EQ(app->renderFormat, 4);  // fell back to PNG Sequence
    click(dialog->formatRect);
    ui::Menu* m = menu();
    ASSERT_TRUE(m);
    std::vector<std::string> labels;
    for (const ui::MenuItem& item : m->items) {
        // Separators are recorded as "-", so one comparison covers the order of the formats and
        // their grouping.
        labels.push_back(item.separator ? "-" : item.label);
        if (item.label == "H.264 (MP4)") {
            EXPECT_FALSE(item.enabled);
        } else if (item.label == "H.265 / HEVC (MP4)") {
            EXPECT_TRUE(item.enabled);
        } else if (item.label == "PNG Sequence") {
            EXPECT_TRUE(item.checked);
        }
    }
    EXPECT_EQ(labels,
              (std::vector<std::string>{"H.264 (MP4)", "H.265 / HEVC (MP4)", "Apple ProRes (MOV)", "Avid DNxHR (MOV)",
                                        "-", "PNG Sequence", "PNG Frame", "-", "MP3 (Audio)", "WAV (Audio)"}));
    pick("PNG Frame");
    EXPECT_EQ(app->renderFormat, 5);

    app->renderFormat = 0;  // a stored choice
    paint();
    // A missing format set while the dialog is open is not replaced; it is explained in the note
    // and the Render button is disabled instead.
    EXPECT_EQ(dialog->formatNote(), "Not available on this computer (no encoder for it)");
    EXPECT_FALSE(dialog->renderButton->enabled);
    app->renderFormat = 1;
    paint();
    EXPECT_TRUE(dialog->renderButton->enabled);

    // A negative stored format counts as H.264 when the dialog opens.
    dialog->close();
    app->renderFormat = -1;
    open();
    // -1 counts as format 0, which the hook reports as missing, so opening moves on to PNG
    // Sequence as before.
    EXPECT_EQ(app->renderFormat, 4);

    // The two audio-only formats have nothing to write for a silent comp, so they block rendering
    // even though their encoders are there.
    for (const std::int32_t f : {6, 7}) {
        app->renderFormat = f;
        paint();
        EXPECT_EQ(dialog->formatNote(), "The comp has no sound: nothing to render");
        EXPECT_FALSE(dialog->renderButton->enabled);
    }
}

TEST_F(RenderDialogTest, CheckboxesFollowTheFormat) {
    app->renderFormat = 2;
    app->proresProfile = 3;
    open();
    EXPECT_TRUE(dialog->alphaBox.isEmpty());
    EXPECT_EQ(dialog->formatNote(),
              "10-bit 4:2:2 \xC2\xB7 24-bit PCM sound \xC2\xB7 for editing, grading and archiving");
    const ui::Rect k = dialog->content();
    // Worked out by hand because alphaBox is empty while the profile has no alpha. Once ProRes
    // 4444 is picked, the box must turn up at just this place, which proves that the first click
    // was aimed at the right spot.
    const ui::Rect alphaRow{k.left + 100, k.top + 92, k.left + 114, k.top + 106};
    click(alphaRow);
    EXPECT_TRUE(app->renderAlpha);  // dimmed: no clicks

    click(dialog->profileRect);
    pick("ProRes 4444");
    EXPECT_EQ(app->proresProfile, 4);
    EXPECT_EQ(dialog->alphaBox, alphaRow);
    click(alphaRow);
    EXPECT_FALSE(app->renderAlpha);
    click(alphaRow.right + 100, alphaRow.top + 4);  // the text takes clicks too
    EXPECT_TRUE(app->renderAlpha);

    // Samples turn motion blur on; the shutter text toggles it.
    ASSERT_FALSE(app->renderMotionBlur);
    click(dialog->samplesRect);
    std::vector<std::string> labels;
    for (const ui::MenuItem& item : menu()->items) labels.push_back(item.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"4 (faster)", "8 (faster)", "16 (standard)", "32 (smoother, slower)",
                                                "64 (smoother, slower)"}));
    pick("32 (smoother, slower)");
    EXPECT_EQ(app->renderBlurSamples, 32);
    EXPECT_TRUE(app->renderMotionBlur);
    // Fifty units right of the box lies on the shutter text, which toggles like the box itself.
    click(dialog->blurBox.right + 50, dialog->blurBox.top + 4);
    EXPECT_FALSE(app->renderMotionBlur);

    // Movie audio toggles; PNG shows it unchecked and takes no clicks.
    ui::Rect audio = dialog->audioBox;
    ASSERT_FALSE(audio.isEmpty());
    click(audio);
    EXPECT_FALSE(app->renderAudio);
    click(audio);
    EXPECT_TRUE(app->renderAudio);
    app->renderFormat = 4;
    paint();
    EXPECT_TRUE(dialog->audioBox.isEmpty());
    click(audio);
    EXPECT_TRUE(app->renderAudio);

    // The sound formats close the blur row.
    app->renderFormat = 7;
    paint();
    EXPECT_TRUE(dialog->blurBox.isEmpty());
    EXPECT_TRUE(dialog->samplesRect.isEmpty());
    EXPECT_TRUE(dialog->alphaBox.isEmpty());
    const ui::Rect k7 = dialog->content();
    // Sweeps the area from 210 below the top to 40 above the bottom in steps of 4, at three
    // horizontal positions. Rows hidden for sound formats must not open a menu there, and the blur
    // and audio settings must come out unchanged.
    for (float y = k7.top + 210; y < k7.bottom - 40; y += 4) {
        for (const float x : {k7.left + 102, k7.left + 180, k7.left + 260}) {
            root.dispatch(ui::test::press(x, y));
            root.dispatch(ui::test::release(x, y));
            ASSERT_EQ(menu(), nullptr) << x << ", " << y;
        }
    }
    EXPECT_FALSE(app->renderMotionBlur);
    EXPECT_TRUE(app->renderAudio);
}

TEST_F(RenderDialogTest, ChangeAsksForTheOutputFile) {
    window = platform::Window::create("render", 200, 100);
    ASSERT_TRUE(window);
    app->window = window.get();
    auto fake = std::make_unique<platform::FakeDialogs>();
    // The platform takes over the fake on the next line, and this pointer is used to read its
    // requests until teardown resets the backend.
    dialogs = fake.get();
    platform::setDialogBackend(std::move(fake));
    open();
    dialog->changeButton->onClick();
    std::vector<platform::DialogRequest> asked = dialogs->pending();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].id, 4);
    EXPECT_EQ(asked[0].kind, platform::DialogKind::Save);
    // The proposed name is the output base plus the suffix of the current format, here .mp4.
    EXPECT_EQ(asked[0].defaultName, app->renderOutputBase() + ".mp4");
    ASSERT_EQ(asked[0].filters.size(), 1u);
    EXPECT_EQ(asked[0].filters[0].name, "MP4 video");
    EXPECT_EQ(asked[0].filters[0].pattern, "mp4");
    EXPECT_TRUE(isOpen());

    struct Case {
        std::int32_t format;
        const char* name;
        const char* pattern;
    };
    for (const Case& c : {Case{2, "QuickTime movie", "mov"}, Case{5, "PNG", "png"}, Case{6, "MP3 audio", "mp3"},
                          Case{7, "WAV audio", "wav"}}) {
        app->renderFormat = c.format;
        dialog->chooseOutput();
        // Earlier requests are never answered and stay in the list, so the newest one is at the
        // back.
        asked = dialogs->pending();
        ASSERT_EQ(asked.back().filters.size(), 1u);
        EXPECT_EQ(asked.back().filters[0].name, c.name);
        EXPECT_EQ(asked.back().filters[0].pattern, c.pattern);
        EXPECT_TRUE(asked.back().defaultName.ends_with(std::string(".") + c.pattern));
    }

    // What the answer sets: the folder and the stem; the format keeps its suffix.
    app->renderFormat = 0;
    // The fields are written directly instead of sending an answer through the fake, and painting
    // then brings the name into the text field.
    app->renderFolder = "/tmp/out";
    app->renderName = "clip";
    paint();
    EXPECT_EQ(dialog->nameField->edit.text, "clip");
    EXPECT_EQ(dialog->outputLine(), "\xE2\x86\x92 clip.mp4");
}

TEST_F(RenderDialogTest, RenderAsksBeforeReplacing) {
    std::vector<Asked> asked;
    askWith(asked);
    app->renderFormat = 0;
    open();
    // The export folder is still empty, so the render starts at once, without a question, and the
    // dialog closes.
    click(dialog->renderButton->bounds);
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(isOpen());
    EXPECT_TRUE(app->renderJob);
    app->startRender();  // cancels the running one
    paint();

    struct Case {
        std::int32_t format;
        std::string name;
        fs::path existing;
        const char* title;
        std::string first;
        const char* second;
    };
    const fs::path folder(app->renderFolder);
    // What counts as existing depends on the format. A movie is one file in the folder, a sequence
    // lies in a subfolder of its own name, and a single frame is looked up under its frame number,
    // here 00000. The name "still#" shows that a # typed by the user is kept as it is.
    const std::vector<Case> cases{
        {0, "movie", folder / "movie.mp4", "Replace File?", "\"movie.mp4\" already exists in this folder.",
         "Rendering replaces it."},
        {4, "seq", folder / "seq" / "seq_00000.png", "Replace Frames?",
         "\"seq_#####.png\" already exists in this folder.", "Rendering replaces the frames it writes again."},
        {5, "still#", folder / "still#_00000.png", "Replace Frames?",
         "\"still#_00000.png\" already exists in this folder.", "Rendering replaces the frames it writes again."},
    };
    for (const Case& c : cases) {
        // Clears the job of the round before, so that finding none after a refusal means that this
        // round started none.
        app->renderJob.reset();
        app->renderFormat = c.format;
        app->renderName = c.name;
        touch(c.existing);
        asked.clear();
        open();
        click(dialog->renderButton->bounds);
        ASSERT_EQ(asked.size(), 1u) << c.name;
        EXPECT_EQ(asked[0].title, c.title);
        EXPECT_EQ(asked[0].lines, (std::vector<std::string>{c.first, c.second}));
        EXPECT_EQ(asked[0].button, "Replace");
        // Refusing keeps the dialog open and starts nothing, so the same stored question can be
        // answered again with true below.
        asked[0].answer(false);
        paint();
        EXPECT_TRUE(isOpen()) << c.name;
        EXPECT_FALSE(app->renderJob);
        asked[0].answer(true);
        paint();
        EXPECT_FALSE(isOpen()) << c.name;
        EXPECT_TRUE(app->renderJob) << c.name;
        // Calling startRender during a render cancels it, which leaves the next case idle. The
        // check matters because a render that has already finished would otherwise be started
        // anew.
        if (app->rendering()) app->startRender();
    }
}

}  // namespace
}  // namespace oxle::app
