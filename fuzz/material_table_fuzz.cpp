// Both data files are outside input: any bytes must give either a table that
// keeps every promise the readers rely on, or a message — never a crash.
// The input is split at its first NUL byte: materials text, then reactions text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qv_matter/material_table.hpp"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

void check_table(const qv_matter::MaterialTable& t) {
  const std::size_t n = t.size();
  require(n >= 20 && n <= qv_matter::MAX_MATERIALS && t.by_name.size() == n);
  require(t.reactions.size() % 2 == 0 && t.reactions.size() <= qv_matter::MAX_REACTIONS);
  require(t.materials[t.vacuum].phase == qv_matter::Phase::Void);
  for (std::size_t id = 0; id < n; ++id) {
    const qv_matter::Material& m = t.materials[id];
    require(t.by_name.at(m.name) == id);
    require(m.heat_capacity >= 0.01f && m.conductivity >= 0.0f && m.conductivity <= 1.0f);
    require((m.tags >> qv_matter::TAG_COUNT) == 0);
    require(!m.base_temp || *m.base_temp >= 0);
    require(!m.above || (m.above->temp >= 0 && m.above->into < n));
    require(!m.below || (m.below->temp >= 0 && m.below->into < n));
    require(!m.ignite || (m.ignite->temp >= 0 && m.ignite->into < n));
    if (m.lifetime.ticks == 0) {
      require(m.lifetime.variance == 0 && m.lifetime.slow == 0 && m.lifetime.into == 0);
    } else {
      require(m.lifetime.variance < m.lifetime.ticks && m.lifetime.into < n);
    }
  }
  for (const qv_matter::Reaction& r : t.reactions) {
    require(r.p >= 0.0f && r.p <= 1.0f);
    require((!r.into_a || *r.into_a < n) && (!r.into_b || *r.into_b < n));
    require((!r.min_temp || *r.min_temp >= 0) && (!r.max_temp || *r.max_temp >= 0));
  }
  for (std::size_t i = 0; i < n * n; ++i) require(t.pairs[i] <= t.reactions.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nul = input.find('\0');
  std::string_view materials = input.substr(0, nul);
  std::string_view reactions = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  auto table = qv_matter::MaterialTable::load(materials, reactions);
  if (table) check_table(**table);
  return 0;
}
