#pragma once
// Looking at a rendered frame: a PNG writer to keep it as a test artefact,
// and where world points land on it through the main camera.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "qv_game/camera.hpp"
#include "qv_game/sim.hpp"
#include "qv_hex/hex.hpp"
#include "qv_sim/world.hpp"

namespace game_test {

// Inside the ground: the cell under p and its six neighbours hold opaque
// matter (Liquid or denser, colour without transparency), so a frame must show
// no clear colour there.
inline bool inside_ground(const sim::Sim& game, engine::Vec2 p) {
  const qv_sim::World& w = game.planet.world;
  auto opaque = [&](qv_hex::CellPos c) {
    if (!w.in_world(c.col, c.row)) return false;
    const qv_matter::Material& m = game.materials->materials[qv_sim::cell::material(w.at(c.col, c.row))];
    return m.phase >= qv_matter::Phase::Liquid && m.color.a == 255;
  };
  const qv_hex::CellPos c = qv_hex::world_to_cell(p.x, p.y);
  if (!opaque(c)) return false;
  for (int dir = 0; dir < qv_hex::DIR_COUNT; ++dir)
    if (!opaque(qv_hex::neighbour(c.col, c.row, dir))) return false;
  return true;
}

// A minimal PNG encoder (RGBA8, stored deflate blocks): enough to look at a
// test's frame without another library.
class PngWriter {
 public:
  static bool write(const std::string& path, const engine::Frame& f) {
    std::vector<std::uint8_t> raw;
    raw.reserve((std::size_t{f.width} * 4 + 1) * f.height);
    for (std::uint32_t y = 0; y < f.height; ++y) {
      raw.push_back(0);  // no filter
      const std::uint8_t* row = f.at(0, y);
      raw.insert(raw.end(), row, row + std::size_t{f.width} * 4);
    }
    std::vector<std::uint8_t> z = {0x78, 0x01};
    for (std::size_t i = 0; i < raw.size() || i == 0; i += 65535) {
      const std::size_t n = std::min<std::size_t>(65535, raw.size() - i);
      z.push_back(i + n >= raw.size() ? 1 : 0);
      z.push_back(static_cast<std::uint8_t>(n));
      z.push_back(static_cast<std::uint8_t>(n >> 8));
      z.push_back(static_cast<std::uint8_t>(~n));
      z.push_back(static_cast<std::uint8_t>(~n >> 8));
      z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(i),
               raw.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : raw) {
      a = (a + v) % 65521;
      b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, f.width);
    put32(ihdr, f.height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), out) == png.size();
    return std::fclose(out) == 0 && ok;
  }

 private:
  static void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
  }
  static std::uint32_t crc(const std::uint8_t* p, std::size_t n, std::uint32_t c) {
    for (std::size_t i = 0; i < n; ++i) {
      c ^= p[i];
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c;
  }
  static void chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png, ~crc(png.data() + start, png.size() - start, 0xFFFFFFFFu));
  }
};

// A path under the build directory's test-artefacts folder.
inline std::string artefact(const std::string& name) {
  const char* dir = std::getenv("QV_BINARY_DIR");
  const std::filesystem::path base = std::filesystem::path(dir != nullptr ? dir : ".") / "test-artefacts";
  std::filesystem::create_directories(base);
  return (base / name).string();
}

// Where a world point shows in the frame, in physical pixels; none off
// screen or without exactly one main camera.
inline std::optional<std::pair<std::uint32_t, std::uint32_t>> on_screen(engine::World& ecs, const engine::Frame& f,
                                                                        engine::Vec2 p) {
  auto cam =
      ecs.query<const camera::MainCamera, const engine::Transform, const engine::OrthographicProjection>().single();
  if (!cam) return std::nullopt;
  const auto& [e, main, tf, proj] = *cam;
  const auto& win = ecs.resource<engine::Window>();
  auto v = engine::world_to_viewport(tf, proj, win.logical_size(), p);
  if (!v) return std::nullopt;
  const float x = v->x * win.scale_factor, y = v->y * win.scale_factor;
  if (!(x >= 0 && y >= 0 && x < static_cast<float>(f.width) && y < static_cast<float>(f.height))) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
}

// The world point under a frame pixel's centre (the main camera must exist).
inline engine::Vec2 under(engine::World& ecs, std::uint32_t x, std::uint32_t y) {
  auto cam =
      ecs.query<const camera::MainCamera, const engine::Transform, const engine::OrthographicProjection>().single();
  const auto& [e, main, tf, proj] = *cam;
  const auto& win = ecs.resource<engine::Window>();
  const engine::Vec2 logical{(static_cast<float>(x) + 0.5f) / win.scale_factor,
                             (static_cast<float>(y) + 0.5f) / win.scale_factor};
  return *engine::viewport_to_world(tf, proj, win.logical_size(), logical);
}

// The pixel shows exactly the clear colour: nothing was drawn there.
inline bool shows_clear(engine::World& ecs, const engine::Frame& f, std::uint32_t x, std::uint32_t y) {
  const engine::Color c = ecs.resource<engine::ClearColor>().color;
  const std::uint8_t* p = f.at(x, y);
  return p[0] == engine::to_u8(c.r) && p[1] == engine::to_u8(c.g) && p[2] == engine::to_u8(c.b);
}

}  // namespace game_test
