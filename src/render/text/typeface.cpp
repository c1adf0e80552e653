/*
 * Opens a font file from memory as one face held by both FreeType and HarfBuzz, then answers
 * queries about it in text space. Typeface::open loads the bytes, applies an optional weight,
 * checks that HarfBuzz can use the face, and copies out family, metrics and style. FreeType
 * supplies character lookup and outlines, HarfBuzz the advances; both work in font units, which
 * the query methods scale by size over units per em. Each typeface shares ownership of the
 * FreeType library, so the library outlives its faces.
 */
#include "render/text/typeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>

#include <algorithm>
#include <optional>

#include "base/file_read.h"

namespace oxle::render {

namespace {

constexpr FT_ULong kWeightAxis = FT_MAKE_TAG('w', 'g', 'h', 't');
constexpr FT_UShort kObliqueBit = 1u << 9;
constexpr FT_UShort kItalicBit = 1u << 0;

FT_Library ft(const FreeTypeLibrary& library) { return static_cast<FT_Library>(library.handle()); }

// Sets one design axis of a variable face; the others keep their defaults.
bool setAxis(FT_Face face, FT_ULong tag, double value) {
    FT_MM_Var* mm = nullptr;
    if (FT_Get_MM_Var(face, &mm) != 0) return false;
    std::vector<FT_Fixed> coords(mm->num_axis);
    bool found = false;
    for (FT_UInt i = 0; i < mm->num_axis; ++i) {
        // FreeType takes coordinates for the whole list of axes, so the untouched ones are filled
        // with their defaults.
        coords[i] = mm->axis[i].def;
        if (mm->axis[i].tag == tag) {
            const double lo = static_cast<double>(mm->axis[i].minimum) / 65536.0;
            const double hi = static_cast<double>(mm->axis[i].maximum) / 65536.0;
            // Axis values are 16.16 fixed point. With a range of 100 to 900, a request for 1200
            // clamps to 900 and is stored as 900 * 65536 = 58982400.
            coords[i] = static_cast<FT_Fixed>(std::clamp(value, lo, hi) * 65536.0);
            found = true;
        }
    }
    // A face without the requested axis keeps its coordinates and yields false; the axis
    // description is released on either path.
    const bool ok = found && FT_Set_Var_Design_Coordinates(face, mm->num_axis, coords.data()) == 0;
    FT_Done_MM_Var(face->glyph->library, mm);
    return ok;
}

// Carries the target outline and scale through FreeType's untyped user pointer. Font units have y
// up and text space has y down, so y is negated: at size 20 with 1000 units per em the scale is
// 0.02, and a point at y = 700 lands at -14.
struct Decompose {
    Outline* out;
    double scale;
    bool open = false;
    float x(FT_Pos v) const { return static_cast<float>(static_cast<double>(v) * scale); }
    float y(FT_Pos v) const { return static_cast<float>(-static_cast<double>(v) * scale); }
};

int moveTo(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decompose*>(user);
    // FreeType reports where a contour starts but not where it ends, so each new contour closes
    // the one before. The last is left for glyphOutline to close.
    if (d->open) d->out->close();
    d->out->moveTo(d->x(to->x), d->y(to->y));
    d->open = true;
    // A non-zero return from any of these callbacks would stop the decomposition.
    return 0;
}

int lineTo(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decompose*>(user);
    d->out->lineTo(d->x(to->x), d->y(to->y));
    return 0;
}

int conicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
    auto* d = static_cast<Decompose*>(user);
    d->out->quadTo(d->x(c->x), d->y(c->y), d->x(to->x), d->y(to->y));
    return 0;
}

int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* d = static_cast<Decompose*>(user);
    d->out->cubicTo(d->x(c1->x), d->y(c1->y), d->x(c2->x), d->y(c2->y), d->x(to->x), d->y(to->y));
    return 0;
}

// HarfBuzz reads only OpenType and TrueType files: a Type 1 face opens in
// FreeType but shapes every character to glyph 0. A face is shapeable when
// HarfBuzz sees its glyphs and maps the first character FreeType maps.
bool shapeable(FT_Face face, hb_font_t* font) {
    if (hb_face_get_glyph_count(hb_font_get_face(font)) == 0) return false;
    FT_UInt glyph = 0;
    const FT_ULong first = FT_Get_First_Char(face, &glyph);
    if (glyph == 0) return true;  // no character map at all: nothing to compare
    hb_codepoint_t mapped = 0;
    return hb_font_get_nominal_glyph(font, static_cast<hb_codepoint_t>(first), &mapped) && mapped != 0;
}

}  // namespace

// Owns what the face depends on. FreeType and HarfBuzz both point into `bytes` without copying it,
// so the buffer must not be resized or freed while the face or blob exists.
struct Typeface::Handles {
    std::shared_ptr<FreeTypeLibrary> library;
    std::vector<unsigned char> bytes;  // the file, shared by FreeType and HarfBuzz
    FT_Face face = nullptr;
    hb_blob_t* blob = nullptr;
    hb_face_t* hbFace = nullptr;
};

std::shared_ptr<FreeTypeLibrary> FreeTypeLibrary::make(std::string* error) {
    std::shared_ptr<FreeTypeLibrary> lib(new FreeTypeLibrary());
    FT_Library handle = nullptr;
    if (FT_Init_FreeType(&handle) != 0) {
        if (error) *error = "The font engine could not be started.";
        return nullptr;
    }
    lib->handle_ = handle;
    return lib;
}

FreeTypeLibrary::~FreeTypeLibrary() {
    if (handle_) FT_Done_FreeType(static_cast<FT_Library>(handle_));
}

std::shared_ptr<Typeface> Typeface::open(const std::shared_ptr<FreeTypeLibrary>& library,
                                         const std::filesystem::path& file, int index, std::optional<double> weight,
                                         std::string* error) {
    // Reports the reason if the caller asked for one. Once `tf` exists, returning through here
    // also runs its destructor, which frees whatever had been created so far.
    auto fail = [&](const char* what) -> std::shared_ptr<Typeface> {
        if (error) *error = "The font file \"" + file.string() + "\" " + what + ".";
        return nullptr;
    };
    if (!library) return fail("cannot be opened without the font engine");
    const std::optional<std::string> read = base::readRegularFile(file.string());
    if (!read) return fail("cannot be read");
    std::shared_ptr<Typeface> tf(new Typeface());
    tf->handles_ = std::make_unique<Handles>();
    Handles& h = *tf->handles_;
    h.library = library;
    h.bytes.assign(read->begin(), read->end());
    if (h.bytes.empty()) return fail("is empty");
    if (FT_New_Memory_Face(ft(*library), h.bytes.data(), static_cast<FT_Long>(h.bytes.size()), index, &h.face) != 0) {
        // Keeps the destructor from releasing a face that never opened.
        h.face = nullptr;
        return fail("holds no usable face");
    }
    if (!FT_IS_SCALABLE(h.face)) return fail("holds no outline face");
    // Only an explicit weight requires a variable face; without one, static fonts pass.
    if (weight && !setAxis(h.face, kWeightAxis, *weight)) return fail("has no weight axis");

    h.blob = hb_blob_create(reinterpret_cast<const char*>(h.bytes.data()), static_cast<unsigned>(h.bytes.size()),
                            HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    // The low 16 bits of `index` pick the face in a collection and the bits above pick a named
    // instance, counted from 1 in FreeType and from 0 in HarfBuzz. So 0x20001 means face 1,
    // instance 2, which HarfBuzz is given as instance 1.
    h.hbFace = hb_face_create(h.blob, static_cast<unsigned>(index) & 0xFFFFu);
    tf->hbFont_ = hb_font_create(h.hbFace);
    if (!shapeable(h.face, tf->hbFont_)) return fail("cannot be shaped (only OpenType and TrueType faces can)");
    if (const int instance = index >> 16; instance > 0)
        hb_font_set_var_named_instance(tf->hbFont_, static_cast<unsigned>(instance - 1));
    // HarfBuzz keeps its own variation state, so the weight set on the FreeType face is repeated
    // here; otherwise advances would not match the outlines.
    if (weight) {
        const hb_variation_t var{HB_TAG('w', 'g', 'h', 't'), static_cast<float>(*weight)};
        hb_font_set_variations(tf->hbFont_, &var, 1);
    }

    tf->family_ = h.face->family_name ? h.face->family_name : "";
    // At least 1, because the query methods divide by it.
    tf->unitsPerEm_ = std::max<int>(h.face->units_per_EM, 1);
    tf->ascender_ = h.face->ascender;
    tf->descender_ = h.face->descender;
    // The descender is negative below the baseline, so height 1200, ascender 800 and descender
    // -200 leave a gap of 200. A negative gap becomes 0.
    tf->lineGap_ = std::max<double>(h.face->height - h.face->ascender + h.face->descender, 0);
    // FreeType marks an absent OS/2 table with version 0xFFFF; such faces fall back to the bold
    // and italic flags.
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(h.face, FT_SFNT_OS2));
        os2 && os2->version != 0xFFFFu) {
        tf->style_.weight = std::clamp<int>(os2->usWeightClass, 0, 1000);
        tf->style_.width = std::clamp<int>(os2->usWidthClass, 1, 9);
        // Oblique is tested first, so a face with both bits set gets 2 rather than 1.
        tf->style_.slant = (os2->fsSelection & kObliqueBit) ? 2 : (os2->fsSelection & kItalicBit) ? 1 : 0;
    } else {
        tf->style_.weight = (h.face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
        tf->style_.slant = (h.face->style_flags & FT_STYLE_FLAG_ITALIC) ? 1 : 0;
    }
    // The requested weight replaces the class read from the file, with its fraction dropped: 637.5
    // is recorded as 637.
    if (weight) tf->style_.weight = std::clamp(static_cast<int>(*weight), 0, 1000);
    return tf;
}

// Users go before what they use: the HarfBuzz font, its face, the blob, then the FreeType face.
// The byte buffer and the library reference are released after this body, when `handles_` is
// destroyed.
Typeface::~Typeface() {
    if (hbFont_) hb_font_destroy(hbFont_);
    if (!handles_) return;
    if (handles_->hbFace) hb_face_destroy(handles_->hbFace);
    if (handles_->blob) hb_blob_destroy(handles_->blob);
    if (handles_->face) FT_Done_Face(handles_->face);
}

// Offsets from the baseline with y down: ascender 800 and descender -200 at size 10 and 1000 units
// per em give -8 and 2.
FontMetrics Typeface::metrics(double size) const {
    const double s = size / unitsPerEm_;
    return {-ascender_ * s, -descender_ * s, lineGap_ * s};
}

// Gives 0, the missing glyph, for a character the face does not map.
std::uint32_t Typeface::glyphFor(char32_t c) const {
    return FT_Get_Char_Index(handles_->face, static_cast<FT_ULong>(c));
}

// Loads in unscaled font units, so no size is ever set on the face and one face serves every size.
// The load overwrites the face's single glyph slot, so the points are copied out before returning.
// A glyph that fails to load or has no points, such as a space, gives an empty outline.
Outline Typeface::glyphOutline(std::uint32_t glyph, double size) const {
    Outline out;
    FT_Face face = handles_->face;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return out;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0) return out;
    static const FT_Outline_Funcs funcs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
    Decompose d{&out, size / unitsPerEm_};
    FT_Outline_Decompose(&face->glyph->outline, &funcs, &d);
    if (d.open) out.close();
    return out;
}

// A HarfBuzz font's scale defaults to its units per em and is left so here, which makes the
// advance come back in font units: 500 of 1000 at size 12 is 6.
double Typeface::advance(std::uint32_t glyph, double size) const {
    return static_cast<double>(hb_font_get_glyph_h_advance(hbFont_, glyph)) * size / unitsPerEm_;
}

}  // namespace oxle::render
