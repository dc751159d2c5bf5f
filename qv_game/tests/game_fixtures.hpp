#pragma once
// Shared by the game's tests: throw-away asset directories, the shipped data
// files, and a materials text small enough to leave out chosen materials.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "minimal_materials.hpp"

namespace game_test {

namespace fs = std::filesystem;

inline const fs::path SHIPPED_ASSETS = QV_SOURCE_ASSETS;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A fresh directory under the system's temp dir, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    // A random name, drawn again on the rare clash with an existing entry.
    std::random_device entropy;
    for (;;) {
      const std::uint64_t name = std::uint64_t{entropy()} << 32 | entropy();
      path_ = fs::temp_directory_path() / ("qv_game_test_" + std::to_string(name));
      if (fs::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }

  // Both shipped data files copied in.
  void copy_shipped() const {
    write_file(path_ / "materials.ron", read_file(SHIPPED_ASSETS / "materials.ron"));
    write_file(path_ / "reactions.ron", read_file(SHIPPED_ASSETS / "reactions.ron"));
  }

 private:
  fs::path path_;
};

// Changes the working directory for one test and changes it back.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(old_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  fs::path old_;
};

// The materials text of the twenty materials the material table itself
// requires, plus `extra` (qv_matter's fixture). Of the game's eighteen it
// lacks MetalDust, Snow, Sand and Battery, and it lacks most of what the
// generator needs.
using qv_matter::fixtures::minimal_materials;

// Records to add to it, one each.
inline constexpr std::string_view METAL_DUST =
    R"(MaterialDef(name: "MetalDust", phase: Powder, density: 300.0, tags: [METAL], color: "#909090"),)";
inline constexpr std::string_view SNOW =
    R"(MaterialDef(name: "Snow", phase: Powder, density: 40.0, tags: [ICE], color: "#F0F0FF"),)";
inline constexpr std::string_view SAND =
    R"(MaterialDef(name: "Sand", phase: Powder, density: 160.0, tags: [SAND], color: "#D0C080"),)";
inline constexpr std::string_view BATTERY =
    R"(MaterialDef(name: "Battery", phase: Solid, density: 280.0, tags: [METAL, HUMAN], color: "#30A030"),)";

}  // namespace game_test
