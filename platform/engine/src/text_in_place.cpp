// Blending text in place. On the software renderer the frame is the window's
// surface, and copying a tinted text texture onto it blends every pixel of
// the copied rectangle one by one, a dozen multiplications and branches each:
// that was most of the HUD's cost per frame. Here each row of a text image
// from its first to its last inked pixel is blended straight into the
// surface, several pixels at a time, with the same arithmetic:
//
//   source alpha   s = coverage * tint.a / 255
//   source colour  c = tint.c * s / 255
//   result         c + (255 - s) * frame / 255, per channel (with 255 for the
//                  alpha channel's tint.c, where the frame has one)
//
// with every division rounding down. (The renderer takes tint.c itself when s
// is 255, which is the same.) A pixel of no coverage, and a byte of the frame
// that is no channel, stay as they are. Whether that is what the renderer
// does is not taken on trust: for each kind of tint (colour and alpha
// modulation each on or off, which picks the renderer's blitter) one copy of
// every coverage over every background value is made both ways on a scratch
// surface of the frame's format, and a kind whose pixels differ anywhere is
// drawn from textures as before. (An untinted, opaque text is such a kind:
// SDL blends it with a faster, approximate blitter.)
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics.hpp"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QV_TEXT_SSE2 1
#endif

namespace engine::detail {

namespace {

int kind_of(Tint t) { return ((t.r & t.g & t.b) != 255 ? 1 : 0) | (t.a != 255 ? 2 : 0); }

std::uint32_t* row_of(SDL_Surface& s, int y) {
  return reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(s.pixels) + std::ptrdiff_t(y) * s.pitch);
}

// Every coverage value (the column) over every background value (the row,
// a different one in each channel), blended by the renderer and by
// blend_in_place: the same pixels?
bool same_as_renderer(std::uint32_t format, Tint tint) {
  constexpr int N = 256;
  SdlPtr<SDL_Surface> ink(SDL_CreateRGBSurfaceWithFormat(0, N, N, 32, SDL_PIXELFORMAT_ARGB8888));
  SdlPtr<SDL_Surface> theirs(SDL_CreateRGBSurfaceWithFormat(0, N, N, 32, format));
  SdlPtr<SDL_Surface> ours(SDL_CreateRGBSurfaceWithFormat(0, N, N, 32, format));
  if (!ink || !theirs || !ours || SDL_MUSTLOCK(ink.get()) || SDL_MUSTLOCK(theirs.get()) || SDL_MUSTLOCK(ours.get()))
    return false;
  for (int y = 0; y < N; ++y) {
    std::uint32_t* ink_row = row_of(*ink, y);
    std::uint32_t* frame_row = row_of(*theirs, y);
    const auto v = static_cast<std::uint8_t>(y);
    const std::uint32_t background = SDL_MapRGBA(theirs->format, v, static_cast<std::uint8_t>(v + 85),
                                                 static_cast<std::uint8_t>(v + 170),
                                                 static_cast<std::uint8_t>(v + 43));
    for (int x = 0; x < N; ++x) {
      ink_row[x] = std::uint32_t(x) << 24 | 0xFFFFFFu;
      frame_row[x] = background;
    }
    std::memcpy(row_of(*ours, y), frame_row, N * 4);
  }

  TextImage image;
  if (!coverage_of(*ink, image)) return false;
  blend_in_place(*ours, image, ink_blend(tint, *ours->format), 0, 0);

  SdlPtr<SDL_Renderer> renderer(SDL_CreateSoftwareRenderer(theirs.get()));
  if (!renderer) return false;
  SdlPtr<SDL_Texture> texture(SDL_CreateTextureFromSurface(renderer.get(), ink.get()));
  if (!texture || SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND) != 0 ||
      SDL_SetTextureColorMod(texture.get(), tint.r, tint.g, tint.b) != 0 ||
      SDL_SetTextureAlphaMod(texture.get(), tint.a) != 0 ||
      SDL_RenderCopy(renderer.get(), texture.get(), nullptr, nullptr) != 0 || SDL_RenderFlush(renderer.get()) != 0)
    return false;

  const SDL_PixelFormat& f = *theirs->format;
  const std::uint32_t shown = f.Rmask | f.Gmask | f.Bmask | f.Amask;
  for (int y = 0; y < N; ++y) {
    const std::uint32_t* a = row_of(*theirs, y);
    const std::uint32_t* b = row_of(*ours, y);
    for (int x = 0; x < N; ++x)
      if (((a[x] ^ b[x]) & shown) != 0) return false;
  }
  return true;
}

// v / 255 rounded down, for v below 65535.
constexpr unsigned div255(unsigned v) { return (v + 1 + (v >> 8)) >> 8; }

void blend_pixel(std::uint8_t* px, unsigned coverage, const InkBlend& b) {
  for (int k = 0; k < 4; ++k) {
    const unsigned s = div255(coverage * b.alpha[k]);
    px[k] = static_cast<std::uint8_t>(div255(b.colour[k] * s) + div255((255 - s) * px[k]));
  }
}

#ifdef QV_TEXT_SSE2
// v / 255 rounded down in each 16-bit lane: (v * 0x8081) >> 23, exact for
// every 16-bit v.
__m128i div255(__m128i v) {
  return _mm_srli_epi16(_mm_mulhi_epu16(v, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Two pixels' bytes in 16-bit lanes, blended.
__m128i blend_two(__m128i frame, __m128i coverage, __m128i alpha, __m128i colour) {
  const __m128i s = div255(_mm_mullo_epi16(coverage, alpha));
  const __m128i rest = _mm_sub_epi16(_mm_set1_epi16(255), s);
  return _mm_add_epi16(div255(_mm_mullo_epi16(colour, s)), div255(_mm_mullo_epi16(frame, rest)));
}
#endif

}  // namespace

// SDL's software renderer draws into the window's surface itself; once the
// queued drawing is flushed, what is written there is as if it had drawn it.
SDL_Surface* in_place_frame(Graphics& g) {
  if (SDL_GetRenderTarget(g.renderer.get()) != nullptr) return nullptr;
  if (SDL_RenderFlush(g.renderer.get()) != 0) return nullptr;
  SDL_Surface* frame = SDL_GetWindowSurface(g.window.get());
  if (!frame || SDL_MUSTLOCK(frame)) return nullptr;
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(g.renderer.get(), &w, &h) != 0 || w != frame->w || h != frame->h) return nullptr;
  const SDL_PixelFormat& f = *frame->format;
  const bool bytes = f.Rloss == 0 && f.Gloss == 0 && f.Bloss == 0 && (f.Amask == 0 || f.Aloss == 0);
  const bool aligned = f.Rshift % 8 == 0 && f.Gshift % 8 == 0 && f.Bshift % 8 == 0 && f.Ashift % 8 == 0;
  if (f.BytesPerPixel != 4 || !bytes || !aligned) return nullptr;
  return frame;
}

bool blends_in_place(InPlaceBlending& state, const SDL_Surface& frame, Tint tint) {
  if (state.format != frame.format->format) state = InPlaceBlending{.format = frame.format->format};
  std::int8_t& known = state.same_as_renderer[kind_of(tint)];
  if (known < 0) known = same_as_renderer(frame.format->format, tint) ? 1 : 0;
  return known == 1;
}

bool coverage_of(const SDL_Surface& surface, TextImage& image) {
  if (surface.format->format != SDL_PIXELFORMAT_ARGB8888 || SDL_MUSTLOCK(&surface)) return false;
  std::vector<TextImage::Run> runs;
  std::vector<std::uint8_t> coverage;
  for (int y = 0; y < surface.h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface.pixels) +
                                                             std::ptrdiff_t(y) * surface.pitch);
    int first = surface.w, last = -1;
    for (int x = 0; x < surface.w; ++x) {
      if ((row[x] >> 24) == 0) continue;
      if ((row[x] & 0xFFFFFFu) != 0xFFFFFFu) return false;  // the arithmetic here takes white ink
      first = std::min(first, x);
      last = x;
    }
    if (last < 0) continue;
    runs.push_back(
        {.y = y, .x = first, .length = last - first + 1, .first = static_cast<std::uint32_t>(coverage.size())});
    for (int x = first; x <= last; ++x) coverage.push_back(static_cast<std::uint8_t>(row[x] >> 24));
  }
  image = TextImage{};
  image.runs = std::move(runs);
  image.coverage = std::move(coverage);
  image.in_place = true;
  image.width = surface.w;
  image.height = surface.h;
  return true;
}

InkBlend ink_blend(Tint tint, const SDL_PixelFormat& format) {
  InkBlend b{};  // bytes that are no channel: no alpha, no colour, so left as they are
  const auto lane = [](unsigned shift) {
    return static_cast<int>(SDL_BYTEORDER == SDL_LIL_ENDIAN ? shift / 8 : 3 - shift / 8);
  };
  const auto set = [&](unsigned shift, std::uint8_t colour) {
    b.alpha[lane(shift)] = tint.a;
    b.colour[lane(shift)] = colour;
  };
  set(format.Rshift, tint.r);
  set(format.Gshift, tint.g);
  set(format.Bshift, tint.b);
  if (format.Amask != 0) set(format.Ashift, 255);
  return b;
}

void blend_in_place(SDL_Surface& frame, const TextImage& image, const InkBlend& blend, int x, int y) {
#ifdef QV_TEXT_SSE2
  const __m128i alpha = _mm_setr_epi16(blend.alpha[0], blend.alpha[1], blend.alpha[2], blend.alpha[3], blend.alpha[0],
                                       blend.alpha[1], blend.alpha[2], blend.alpha[3]);
  const __m128i colour = _mm_setr_epi16(blend.colour[0], blend.colour[1], blend.colour[2], blend.colour[3],
                                        blend.colour[0], blend.colour[1], blend.colour[2], blend.colour[3]);
  const __m128i zero = _mm_setzero_si128();
#endif
  for (const TextImage::Run& run : image.runs) {
    const int row = y + run.y;
    if (row < 0 || row >= frame.h) continue;
    const int start = x + run.x;
    const int begin = std::max(0, start), end = std::min(frame.w, start + run.length);
    auto* px = reinterpret_cast<std::uint8_t*>(row_of(frame, row));
    const std::uint8_t* coverage = image.coverage.data() + run.first + (begin - start);
    px += std::ptrdiff_t(begin) * 4;
    const int n = end - begin;
    int i = 0;
#ifdef QV_TEXT_SSE2
    for (; i + 4 <= n; i += 4) {
      std::int32_t four;
      std::memcpy(&four, coverage + i, 4);
      if (four == 0) continue;  // between letters and words
      const __m128i c = _mm_cvtsi32_si128(four);
      const __m128i c2 = _mm_unpacklo_epi8(c, c);
      const __m128i c4 = _mm_unpacklo_epi8(c2, c2);  // each pixel's coverage in its four bytes
      __m128i* at = reinterpret_cast<__m128i*>(px + std::ptrdiff_t(i) * 4);
      const __m128i f = _mm_loadu_si128(at);
      const __m128i lo = blend_two(_mm_unpacklo_epi8(f, zero), _mm_unpacklo_epi8(c4, zero), alpha, colour);
      const __m128i hi = blend_two(_mm_unpackhi_epi8(f, zero), _mm_unpackhi_epi8(c4, zero), alpha, colour);
      _mm_storeu_si128(at, _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) blend_pixel(px + std::ptrdiff_t(i) * 4, coverage[i], blend);
  }
}

}  // namespace engine::detail
