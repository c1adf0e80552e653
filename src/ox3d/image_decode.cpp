// The decoder is compiled here as a private copy: every function of it is
// static to this file, so it never clashes with another copy linked into the
// program (the glTF reader's library brings one of its own).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STBI_MAX_DIMENSIONS (1 << 15)
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wshadow"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "ox3d/image_decode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace ox3d {

namespace {

// A memory stream for the decoder's callbacks that notes any attempt to read
// beyond its end: the decoders fill missing bytes with zeros instead of
// failing, which would turn a truncated file into a half-black picture.
struct Stream {
  const unsigned char* data;
  size_t size;
  size_t pos = 0;
  bool pastEnd = false;
};

int streamRead(void* user, char* out, int n) {
  auto* s = static_cast<Stream*>(user);
  if (n <= 0) return 0;
  const size_t left = s->size - s->pos;
  if (left == 0) {
    s->pastEnd = true;
    return 0;
  }
  const size_t take = std::min(left, static_cast<size_t>(n));
  std::memcpy(out, s->data + s->pos, take);
  s->pos += take;
  return static_cast<int>(take);
}

void streamSkip(void* user, int n) {
  auto* s = static_cast<Stream*>(user);
  if (n < 0) {
    // The decoder only skips backwards within what it has buffered.
    const size_t back = std::min(s->pos, static_cast<size_t>(-static_cast<long long>(n)));
    s->pos -= back;
    return;
  }
  const size_t left = s->size - s->pos;
  if (static_cast<size_t>(n) > left) {
    s->pastEnd = true;
    s->pos = s->size;
  } else {
    s->pos += static_cast<size_t>(n);
  }
}

int streamEof(void* user) {
  auto* s = static_cast<Stream*>(user);
  return s->pos >= s->size ? 1 : 0;
}

constexpr stbi_io_callbacks kCallbacks{streamRead, streamSkip, streamEof};

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

std::string reason(const char* fallback) {
  const char* r = stbi_failure_reason();
  return r ? r : fallback;
}

}  // namespace

void DecodedFree::operator()(void* p) const { stbi_image_free(p); }

bool decodeImage8(const unsigned char* data, size_t size, DecodedImage8& out, std::string* error) {
  if (!data || size == 0) return fail(error, "empty file");
  if (size > static_cast<size_t>(std::numeric_limits<int>::max())) return fail(error, "file too large");
  Stream stream{data, size};
  int w = 0, h = 0, channels = 0;
  std::unique_ptr<unsigned char, DecodedFree> pixels(
      stbi_load_from_callbacks(&kCallbacks, &stream, &w, &h, &channels, 4));
  if (!pixels) return fail(error, reason("cannot decode"));
  if (stream.pastEnd) return fail(error, "truncated file");
  if (w < 1 || h < 1) return fail(error, "empty picture");
  out.rgba = std::move(pixels);
  out.width = w;
  out.height = h;
  out.fileChannels = channels;
  return true;
}

bool decodeImageFloat(const unsigned char* data, size_t size, DecodedImageF& out,
                      std::string* error) {
  if (!data || size == 0) return fail(error, "empty file");
  if (size > static_cast<size_t>(std::numeric_limits<int>::max())) return fail(error, "file too large");
  Stream stream{data, size};
  int w = 0, h = 0, channels = 0;
  std::unique_ptr<float, DecodedFree> pixels(
      stbi_loadf_from_callbacks(&kCallbacks, &stream, &w, &h, &channels, 3));
  if (!pixels) return fail(error, reason("cannot decode"));
  if (stream.pastEnd) return fail(error, "truncated file");
  if (w < 1 || h < 1) return fail(error, "empty picture");
  out.rgb = std::move(pixels);
  out.width = w;
  out.height = h;
  return true;
}

bool readWholeFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string* error) {
  struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<FILE, FileClose> f(std::fopen(path.c_str(), "rb"));
  if (!f) return fail(error, "cannot open file");
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return fail(error, "cannot read file");
  const long end = std::ftell(f.get());
  if (end <= 0) return fail(error, "empty or unreadable file");
  if (static_cast<unsigned long>(end) > maxBytes) return fail(error, "file too large");
  if (std::fseek(f.get(), 0, SEEK_SET) != 0) return fail(error, "cannot read file");
  try {
    bytes.resize(static_cast<size_t>(end));
  } catch (const std::bad_alloc&) {
    return fail(error, "out of memory");
  }
  if (std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
    bytes.clear();
    return fail(error, "short read");
  }
  return true;
}

}  // namespace ox3d
