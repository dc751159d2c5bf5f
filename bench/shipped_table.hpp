#pragma once
// The shipped material table, read once from the source tree's assets/ (the
// benchmarks measure the game's own data). Fails loudly: a benchmark of a
// table that did not load would measure nothing.

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "qv_matter/material_table.hpp"

namespace bench {

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline std::shared_ptr<const qv_matter::MaterialTable> shipped_table() {
  static const auto t = [] {
    const std::string dir = QV_SOURCE_ASSETS_DIR "/";
    auto r = qv_matter::MaterialTable::load(read_file(dir + "materials.ron"), read_file(dir + "reactions.ron"));
    if (!r) throw std::runtime_error(r.error());
    return *r;
  }();
  return t;
}

}  // namespace bench
