#pragma once
// A small material table built by hand for cell-world tests, so a test states
// exactly the materials and reactions it needs instead of loading the data
// files.
//
//   TableBuilder b;
//   auto sand = b.add("Sand", Phase::Powder, [](Material& m) { m.density = 150; });
//   b.react(b.spark(), sand, [](Reaction& r) { r.explosion = Explosion{2, 1.0f}; });
//   auto table = b.build();
//
// Every table holds the five materials the world itself names, first and in
// this order: Vacuum (Void), Air (Gas), Fire (Gas), Rubble (Powder) and
// Spark (Gas), with the well-known ids set. Tweak them with edit().

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qv_matter/material_table.hpp"

namespace qv_sim::test {

using qv_matter::Explosion;
using qv_matter::Material;
using qv_matter::MaterialId;
using qv_matter::MaterialTable;
using qv_matter::Phase;
using qv_matter::Reaction;

class TableBuilder {
 public:
  TableBuilder() {
    vacuum_ = add("Vacuum", Phase::Void);
    air_ = add("Air", Phase::Gas, [](Material& m) {
      m.density = 1.0f;
      m.diffuses = true;
    });
    fire_ = add("Fire", Phase::Gas, [](Material& m) { m.density = 0.5f; });
    rubble_ = add("Rubble", Phase::Powder, [](Material& m) { m.density = 200.0f; });
    spark_ = add("Spark", Phase::Gas, [](Material& m) { m.density = 0.1f; });
  }

  MaterialId vacuum() const { return vacuum_; }
  MaterialId air() const { return air_; }
  MaterialId fire() const { return fire_; }
  MaterialId rubble() const { return rubble_; }
  MaterialId spark() const { return spark_; }

  // Appends a material; its id is its position.
  MaterialId add(std::string name, Phase phase, const std::function<void(Material&)>& tweak = {}) {
    Material m;
    m.name = std::move(name);
    m.phase = phase;
    if (tweak) tweak(m);
    materials_.push_back(std::move(m));
    return static_cast<MaterialId>(materials_.size() - 1);
  }

  Material& edit(MaterialId id) {
    assert(id < materials_.size());
    return materials_[id];
  }

  // One reaction definition of a meeting b, stored as the table loader does:
  // the forward record at 2k, the swapped one at 2k + 1, later pairs winning.
  void react(MaterialId a, MaterialId b, const std::function<void(Reaction&)>& tweak = {}) {
    Reaction forward;
    if (tweak) tweak(forward);
    Reaction swapped = forward;
    std::swap(swapped.into_a, swapped.into_b);
    const auto k = static_cast<std::uint16_t>(reactions_.size());
    reactions_.push_back(forward);
    reactions_.push_back(swapped);
    pair_writes_.push_back({a, b, static_cast<std::uint16_t>(k + 1)});
    if (a != b) pair_writes_.push_back({b, a, static_cast<std::uint16_t>(k + 2)});
  }

  std::shared_ptr<const MaterialTable> build() const {
    auto t = std::make_shared<MaterialTable>();
    t->materials = materials_;
    t->reactions = reactions_;
    const std::size_t n = materials_.size();
    t->pairs.reset(static_cast<std::uint16_t*>(std::calloc(n * n, sizeof(std::uint16_t))));
    for (const PairWrite& w : pair_writes_) t->pairs[std::size_t{w.first} * n + w.second] = w.value;
    for (std::size_t i = 0; i < n; ++i) t->by_name[materials_[i].name] = static_cast<MaterialId>(i);
    t->vacuum = vacuum_;
    t->air = air_;
    t->fire = fire_;
    t->rubble = rubble_;
    t->spark = spark_;
    return t;
  }

 private:
  struct PairWrite {
    MaterialId first, second;
    std::uint16_t value;
  };
  std::vector<Material> materials_;
  std::vector<Reaction> reactions_;
  std::vector<PairWrite> pair_writes_;
  MaterialId vacuum_ = 0, air_ = 0, fire_ = 0, rubble_ = 0, spark_ = 0;
};

}  // namespace qv_sim::test
