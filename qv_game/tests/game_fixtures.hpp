#pragma once
// Shared by the game's tests: throw-away asset directories, the shipped data
// files, and a materials text small enough to leave out chosen materials.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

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
    std::string pattern = (fs::temp_directory_path() / "qv_game_test_XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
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

// The twenty materials the material table itself requires. Of the game's
// eighteen it lacks MetalDust, Snow, Sand and Battery, and it lacks most of
// what the generator needs.
inline constexpr std::string_view TABLE_MATERIALS = R"(
  MaterialDef(name: "Vacuum", phase: Void, color: "#00000000", absorbable: false),
  MaterialDef(name: "Air", phase: Gas, density: 1.0, tags: [AIR], color: "#A0C8FF10"),
  MaterialDef(name: "Fire", phase: Gas, density: 0.5, tags: [FIRE], color: "#FF6010"),
  MaterialDef(name: "Smoke", phase: Gas, density: 0.8, tags: [SMOKE], color: "#40404080"),
  MaterialDef(name: "Water", phase: Liquid, density: 100.0, tags: [WATER], color: "#3060D0C0"),
  MaterialDef(name: "Steam", phase: Gas, density: 0.6, tags: [STEAM], color: "#D0D0E060"),
  MaterialDef(name: "Rubble", phase: Powder, density: 200.0, tags: [STONE], color: "#707070"),
  MaterialDef(name: "Ash", phase: Powder, density: 30.0, color: "#505050"),
  MaterialDef(name: "Spark", phase: Gas, tags: [LIGHTNING], color: "#FFFF80"),
  MaterialDef(name: "Plasma", phase: Gas, tags: [PLASMA], color: "#FF80FF"),
  MaterialDef(name: "Lava", phase: Liquid, density: 250.0, tags: [LAVA], color: "#FF4000"),
  MaterialDef(name: "Acid", phase: Liquid, density: 110.0, tags: [ACID], color: "#80FF00"),
  MaterialDef(name: "Flesh", phase: Solid, tags: [ORGANIC, HUMAN], color: "#C06060"),
  MaterialDef(name: "Steel", phase: Solid, hardness: 200, tags: [METAL], color: "#8090A0"),
  MaterialDef(name: "Concrete", phase: Solid, hardness: 120, tags: [STONE, HUMAN], color: "#A0A0A0"),
  MaterialDef(name: "Circuit", phase: Solid, conductive: true, tags: [METAL, HUMAN], color: "#208040"),
  MaterialDef(name: "Xenomass", phase: Solid, tags: [XENO, ORGANIC], color: "#602080"),
  MaterialDef(name: "CoreMatter", phase: Solid, hardness: 255, tags: [CORE], color: "#FFD000"),
  MaterialDef(name: "CryoGas", phase: Gas, tags: [ICE], color: "#C0FFFF80"),
  MaterialDef(name: "ToxicGas", phase: Gas, tags: [TOXIN], color: "#60A02080"),
)";

inline constexpr std::string_view METAL_DUST =
    R"(MaterialDef(name: "MetalDust", phase: Powder, density: 300.0, tags: [METAL], color: "#909090"),)";
inline constexpr std::string_view SNOW =
    R"(MaterialDef(name: "Snow", phase: Powder, density: 40.0, tags: [ICE], color: "#F0F0FF"),)";
inline constexpr std::string_view SAND =
    R"(MaterialDef(name: "Sand", phase: Powder, density: 160.0, tags: [SAND], color: "#D0C080"),)";
inline constexpr std::string_view BATTERY =
    R"(MaterialDef(name: "Battery", phase: Solid, density: 280.0, tags: [METAL, HUMAN], color: "#30A030"),)";

// "[" + the table's twenty + extra + "]".
inline std::string materials_text(std::string_view extra = {}) {
  std::string text = "[";
  text += TABLE_MATERIALS;
  text += extra;
  text += "]";
  return text;
}

}  // namespace game_test
