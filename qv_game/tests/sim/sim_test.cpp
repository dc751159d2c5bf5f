/*
 * Tests the game's simulation front end: the text sim::format_duration gives, the order and
 * wording of sim::Sim::create's failures, the one info line create logs on success, reading and
 * depositing cells on a generated Small planet, the material tally, and the conquest arithmetic of
 * core_consumed and record_scan. Failure cases write data files into a TempDir and compare
 * create's error with what MaterialTable::load or qv_gen::generate returns for the same input, so
 * each message is checked as passed on, not restated. OnPlanet builds a fresh Small planet from
 * seed 11 for each test and first checks that the corner box [0, 20]^2 holds only vacuum, so every
 * deposit there starts from a known state.
 */
#include "qv_game/sim.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log.hpp"
#include "game_fixtures.hpp"
#include "qv_sim/world.hpp"

namespace {

using namespace game_test;
using namespace std::chrono_literals;
using qv_sim::cell::material;
using sim::Material;
using sim::MaterialId;

// ---------------------------------------------------------------------------
// Duration text of the generation line

struct DurationCase {
  // The input given to format_duration; text is the exact string it must return for it.
  std::chrono::nanoseconds elapsed;
  const char* text;
};

// The unit is picked from the unrounded value, and the two decimals round half to even.
// 1'125'000'000 ns is 1.125 s, a tie that goes down to 1.12s, while 1.135 s goes up to 1.14s.
// 999'995'000 ns is 999.995 ms, so rounding carries to 1000.00ms without moving up to seconds. The
// same holds at the µs/ms and ns/µs boundaries.
TEST(FormatDuration, TwoDecimalsUnitByMagnitudeTiesToEven) {
  const DurationCase cases[] = {
      {1500ms, "1.50s"},
      {2'345'678ns, "2.35ms"},
      {1'125'000'000ns, "1.12s"},    // a tie goes to the even digit
      {1'135'000'000ns, "1.14s"},    // ... upward too
      {999'995'000ns, "1000.00ms"},  // the carry keeps the unit
      {999'999'999ns, "1000.00ms"},
      {1'000'000'000ns, "1.00s"},
      {1'000'000ns, "1.00ms"},
      {999'999ns, "1000.00\u00B5s"},
      {2'125ns, "2.12\u00B5s"},
      {1'000ns, "1.00\u00B5s"},
      {999ns, "999.00ns"},
      {0ns, "0.00ns"},
      {3'723s, "3723.00s"},
  };
  // The count in nanoseconds is streamed on failure so the failing row can be told apart.
  for (const auto& c : cases) EXPECT_EQ(sim::format_duration(c.elapsed), c.text) << c.elapsed.count() << " ns";
}

// ---------------------------------------------------------------------------
// Sim::create failures, in the order they are checked

sim::Config config_for(const TempDir& dir) {
  // No seed is set here: create takes the seed from its second argument.
  sim::Config c;
  c.assets = dir.path();
  c.size = qv_gen::PlanetSize::Small;
  return c;
}

// Returns create's error, or the marker "(no error)" when create succeeds, so an unexpected
// success shows up as a plain string mismatch.
std::string create_error(const TempDir& dir) {
  auto made = sim::Sim::create(config_for(dir), 1);
  if (made) return "(no error)";
  return made.error();
}

// With neither file present, the error names only materials.ron: its read fails first and nothing
// else is tried. The message is the path, a colon and the system's text for the failed read.
TEST(SimCreate, MissingMaterialsNamesItsPathAndReadsNothingElse) {
  TempDir dir;  // no reactions.ron either: the first read decides
  EXPECT_EQ(create_error(dir), (dir / "materials.ron").string() + ": No such file or directory");
}

// materials.ron exists but holds no table, yet the error is about reactions.ron: both files are
// read before either is parsed.
TEST(SimCreate, MissingReactionsNamesItsPath) {
  TempDir dir;
  write_file(dir / "materials.ron", "not even a table");
  EXPECT_EQ(create_error(dir), (dir / "reactions.ron").string() + ": No such file or directory");
}

// A directory under the data file's name fails as a read, giving the path and the system's "Is a
// directory" text.
TEST(SimCreate, MaterialsAsADirectoryIsAReadError) {
  TempDir dir;
  fs::create_directory(dir / "materials.ron");
  EXPECT_EQ(create_error(dir), (dir / "materials.ron").string() + ": Is a directory");
}

// A file past any data file's size is refused unread. (The kinds of file
// that are refused whatever their size are in special_files_test.cpp.)
TEST(SimCreate, DataFileOverTheSizeLimitIsRefused) {
  TempDir dir;
  // copy_shipped puts valid data files in place, so the oversized reactions.ron is the only fault
  // left.
  dir.copy_shipped();
  const fs::path path = dir / "reactions.ron";
  write_file(path, "[");
  // (256 << 20) + 1 is 268,435,457 bytes, one byte past 256 MiB. The refusal comes from the size
  // alone, before the single "[" byte is parsed.
  fs::resize_file(path, (std::uintmax_t{256} << 20) + 1);  // sparse: no disk used
  EXPECT_EQ(create_error(dir), path.string() + ": File too large");
}

TEST(SimCreate, InvalidUtf8IsAReadErrorNotATableError) {
  // Each bracketed byte sequence is ill-formed UTF-8. With the shipped materials.ron valid, the
  // error must be the read's encoding message for reactions.ron, not a parse error from the table.
  const char* bad_texts[] = {"[\xFF]", "[\xC0\x80]", "[\xED\xA0\x80]", "[\xF4\x90\x80\x80]", "[\xE2\x82]"};
  for (const char* bad : bad_texts) {
    TempDir dir;
    dir.copy_shipped();
    write_file(dir / "reactions.ron", bad);
    EXPECT_EQ(create_error(dir),
              (dir / "reactions.ron").string() + ": Invalid or incomplete multibyte or wide character");
  }
  // Valid multi-byte characters in a comment get through the read. materials.ron then fails only
  // because it ends in an open "[", so create's error equals the loader's own error for the same
  // text.
  TempDir dir;  // and well-formed multi-byte text passes the read
  write_file(dir / "materials.ron", "// caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x80\n[");
  write_file(dir / "reactions.ron", "[]");
  const std::string error = create_error(dir);
  EXPECT_EQ(error, qv_matter::MaterialTable::load(read_file(dir / "materials.ron"), "[]").error());
}

TEST(SimCreate, TableFaultIsPassedOnUnchanged) {
  TempDir dir;
  // The ASSERT_FALSE below confirms that the loader itself rejects this text, so the comparison
  // checks that create returns the loader's message verbatim.
  const std::string materials = minimal_materials(R"(MaterialDef(name: "Air", phase: Gas, color: "#FFFFFF"),)");
  write_file(dir / "materials.ron", materials);
  write_file(dir / "reactions.ron", "[]");
  const auto expected = qv_matter::MaterialTable::load(materials, "[]");
  ASSERT_FALSE(expected.has_value());
  EXPECT_EQ(create_error(dir), expected.error());
}

TEST(SimCreate, FirstMissingGameMaterialInLookupOrder) {
  struct Case {
    std::string extra;
    const char* missing;
  };
  // The game materials are looked up in the order MetalDust, Snow, Sand, Battery, and create names
  // the first absent one whatever else is present. With Battery, Sand and Snow given, MetalDust is
  // still named; with MetalDust and Snow given, Sand is.
  const std::string dust(METAL_DUST), snow(SNOW), sand(SAND), battery(BATTERY);
  const Case cases[] = {
      {"", "MetalDust"},     {battery + sand + snow, "MetalDust"}, {dust, "Snow"},
      {dust + snow, "Sand"}, {sand + snow + dust, "Battery"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "materials.ron", minimal_materials(c.extra));
    write_file(dir / "reactions.ron", "[]");
    EXPECT_EQ(create_error(dir), std::string("game needs material '") + c.missing + "'") << c.extra;
  }
}

TEST(SimCreate, GeneratorMessageIsPassedOnUnchanged) {
  TempDir dir;
  // All four game materials are present, so the table loads and create gets as far as generation.
  // The direct generate call for seed 1 confirms that this minimal table yields no Small planet,
  // and create must return that message unchanged.
  const std::string extra = std::string(METAL_DUST) + std::string(SNOW) + std::string(SAND) + std::string(BATTERY);
  write_file(dir / "materials.ron", minimal_materials(extra));
  write_file(dir / "reactions.ron", "[]");
  auto table = qv_matter::MaterialTable::load(minimal_materials(extra), "[]");
  ASSERT_TRUE(table.has_value());
  auto generated = qv_gen::generate(*table, 1, qv_gen::PlanetSize::Small);
  ASSERT_FALSE(generated.has_value());
  EXPECT_EQ(create_error(dir), generated.error());
}

// Catches what quorvantis::sim logs while it lives.
class LogCapture {
 public:
  // Adds an ostream sink to the shared named logger, formatting each record as level|logger
  // name|message. The destructor removes the sink again, so later tests do not log into a
  // destroyed stream. out_ is declared before sink_, so the stream outlives the sink that writes
  // to it.
  LogCapture() : logger_(engine::logger("quorvantis::sim")) {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    sink_->set_formatter(engine::line_format("%l|%n|%v"));
    logger_->sinks().push_back(sink_);
  }
  ~LogCapture() { std::erase(logger_->sinks(), sink_); }
  std::vector<std::string> lines() const {
    std::vector<std::string> all;
    std::istringstream in(out_.str());
    // std::getline drops the empty piece after the last newline, so n logged records give n
    // strings.
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

TEST(SimCreate, FailureLogsNothing) {
  LogCapture log;
  TempDir dir;
  write_file(dir / "materials.ron", minimal_materials());
  write_file(dir / "reactions.ron", "[]");
  // minimal_materials lacks the game materials, so create fails at their lookup before any planet
  // is generated, and no generation line is written.
  EXPECT_FALSE(sim::Sim::create(config_for(dir), 3).has_value());
  EXPECT_TRUE(log.lines().empty());
}

// `prefix`, then a duration: digits, a point, two decimals and s, ms, µs or ns.
bool is_generation_line(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return false;
  std::string_view rest = line.substr(prefix.size());
  // For rest "1.50s" the point is at 1, "1" and "50" are digits and the unit is "s". A leading
  // point, no point at all, or fewer than two characters after the point fail. A third decimal
  // fails too, because it would be read as part of the unit.
  const std::size_t point = rest.find('.');
  if (point == 0 || point == std::string_view::npos || rest.size() < point + 3) return false;
  const auto digits = [](std::string_view d) {
    return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(rest.substr(0, point)) || !digits(rest.substr(point + 1, 2))) return false;
  const std::string_view unit = rest.substr(point + 3);
  // µs is compared in its UTF-8 form, as format_duration writes it.
  return unit == "s" || unit == "ms" || unit == "ns" || unit == "\u00B5s";
}

TEST(SimCreate, BuildsThePlanetWithItsTableAndLogsOneLine) {
  LogCapture log;
  sim::Config config;
  config.assets = SHIPPED_ASSETS;
  config.size = qv_gen::PlanetSize::Small;
  // This value is ignored: the planet below carries seed 7 from create's argument.
  config.seed = 999;  // create takes its seed from the argument
  auto made = sim::Sim::create(config, 7);
  ASSERT_TRUE(made.has_value()) << made.error();
  const sim::Sim& s = *made;

  const auto lines = log.lines();
  // Exactly one record, at info level on quorvantis::sim, naming the size and seed and ending in a
  // duration that is_generation_line accepts.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(is_generation_line(lines[0], "info|quorvantis::sim|generated Small planet (seed 7) in ")) << lines[0];

  EXPECT_EQ(s.planet.seed, 7u);
  EXPECT_EQ(s.planet_number, 0u);
  // Comparing raw pointers shows that the Sim and the planet's world use one material table, not
  // two equal ones.
  EXPECT_EQ(s.materials.get(), s.planet.world.materials.get());
  const auto id = [&](const char* name) { return s.materials->by_name.at(name); };
  EXPECT_EQ(s.vacuum, id("Vacuum"));
  EXPECT_EQ(s.air, id("Air"));
  EXPECT_EQ(s.spark, id("Spark"));
  EXPECT_EQ(s.metal_dust, id("MetalDust"));
  EXPECT_EQ(s.battery, id("Battery"));
  EXPECT_EQ(s.xenomass, id("Xenomass"));
  EXPECT_EQ(s.core_matter, id("CoreMatter"));
  EXPECT_NE(s.air, s.vacuum);
}

// ---------------------------------------------------------------------------
// Reading and depositing cells, on a real Small planet

// Hex distance between two cells of the offset grid (odd rows shifted right),
// through axial coordinates: independent of the neighbour table.
int hex_distance(qv_hex::CellPos a, qv_hex::CellPos b) {
  const auto axial_q = [](qv_hex::CellPos p) { return p.col - (p.row - (p.row & 1)) / 2; };
  const int dq = axial_q(b) - axial_q(a);
  const int dr = b.row - a.row;
  return (std::abs(dq) + std::abs(dr) + std::abs(dq + dr)) / 2;
}

// Centres lie 4 units apart per column and 3 per row, with odd rows shifted 2 to the right: column
// 10 is at (42, 32) on row 10 and at (44, 35) on row 11.
qv_hex::Vec2 centre(std::int32_t col, std::int32_t row) { return qv_hex::cell_center(col, row); }

class OnPlanet : public testing::Test {
 protected:
  static constexpr qv_hex::CellPos OPEN{8, 8};  // a corner of the world, far outside the air

  void SetUp() override {
    sim::Config config;
    config.assets = SHIPPED_ASSETS;
    config.size = qv_gen::PlanetSize::Small;
    auto made = sim::Sim::create(config, 11);
    ASSERT_TRUE(made.has_value()) << made.error();
    sim_.emplace(std::move(*made));
    // Every deposit test uses cells of this box, so it must start as vacuum. A failed ASSERT in
    // SetUp ends the test before its body runs.
    for (int c = 0; c <= 20; ++c)
      for (int r = 0; r <= 20; ++r) ASSERT_EQ(id_at(c, r), s().vacuum) << c << "," << r;
  }
  sim::Sim& s() { return *sim_; }
  qv_sim::World& w() { return sim_->planet.world; }
  MaterialId id_at(std::int32_t c, std::int32_t r) { return material(w().at(c, r)); }
  MaterialId stone() { return s().materials->by_name.at("Stone"); }

  // Cells of the corner box [0, 20]^2 holding `m`.
  std::vector<qv_hex::CellPos> cells_of(MaterialId m) {
    std::vector<qv_hex::CellPos> found;
    for (int r = 0; r <= 20; ++r)
      for (int c = 0; c <= 20; ++c)
        if (id_at(c, r) == m) found.push_back({c, r});
    return found;
  }
  // Corner-box cells within `lo..hi` rings of `from`.
  std::vector<qv_hex::CellPos> ring_cells(qv_hex::CellPos from, int lo, int hi) {
    std::vector<qv_hex::CellPos> found;
    for (int r = 0; r <= 20; ++r)
      for (int c = 0; c <= 20; ++c) {
        const int d = hex_distance(from, {c, r});
        if (d >= lo && d <= hi) found.push_back({c, r});
      }
    return found;
  }

  std::optional<sim::Sim> sim_;
};

TEST_F(OnPlanet, MaterialAtIsNothingOutsideTheGrid) {
  // Each point is either the centre of the first cell past an edge or far off the grid: -2 is the
  // centre x of column -1, and -1 is the centre y of row -1.
  const float width = static_cast<float>(w().width), height = static_cast<float>(w().height);
  const qv_hex::Vec2 outside[] = {
      {-2.0f, 2.0f},                 // column -1
      {2.0f, -1.0f},                 // row -1
      {4.0f * width + 2.0f, 2.0f},   // column = width
      {2.0f, 3.0f * height + 2.0f},  // row = height
      {-1e9f, -1e9f},
      {1e9f, 1e9f},
  };
  for (auto p : outside) EXPECT_EQ(s().material_at(p.x, p.y), nullptr) << p.x << "," << p.y;

  const std::int32_t c = w().width - 1, r = w().height - 1;
  const auto far = centre(c, r);
  // The far corner cell is inside the grid, and the pointer returned is the table's own entry for
  // that cell's id.
  EXPECT_EQ(s().material_at(far.x, far.y), &s().materials->materials[id_at(c, r)]);
}

TEST_F(OnPlanet, MaterialAtHalfwayBetweenRowsTakesTheLowerRow) {
  const MaterialId sand = s().sand, concrete = s().concrete;
  // The probe (43, 33.5) lies halfway between the two centres in both x and y; the tie goes to row
  // 10.
  w().place(10, 10, sand);      // even row: centre (42, 32)
  w().place(10, 11, concrete);  // odd row above: centre (44, 35)
  const Material* m = s().material_at(43.0f, 33.5f);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->name, "Sand");
  const auto upper = centre(10, 11);
  EXPECT_EQ(s().material_at(upper.x, upper.y)->name, "Concrete");
}

TEST_F(OnPlanet, DepositOfNothingChangesNothing) {
  const auto p = centre(OPEN.col, OPEN.row);
  // A count of 0 places nothing and returns 0. The arguments are x, y, material, count and
  // temperature.
  EXPECT_EQ(s().deposit(p.x, p.y, s().sand, 0, 300), 0u);
  EXPECT_TRUE(cells_of(s().sand).empty());
}

TEST_F(OnPlanet, DepositFillsNearestFirstInNeighbourOrder) {
  const auto p = centre(OPEN.col, OPEN.row);
  // deposit returns how many cells it filled, here all 3 requested.
  EXPECT_EQ(s().deposit(p.x, p.y, s().sand, 3, 500), 3u);
  // The start cell, then east, then north-east (row 8 is even).
  const std::vector<qv_hex::CellPos> expected{{8, 8}, {9, 8}, {8, 9}};
  EXPECT_EQ(cells_of(s().sand), expected);
  const auto& sand = s().materials->materials[s().sand];
  // A material's base_temp overrides the temperature passed in; 500 is used only when the material
  // has none.
  EXPECT_EQ(qv_sim::cell::temp(w().at(8, 8)), sand.base_temp.value_or(500));
}

TEST_F(OnPlanet, DepositReachesFourRingsAtMost) {
  const auto p = centre(OPEN.col, OPEN.row);
  // 100 cells are requested, but filling stops after ring 4, at 61 cells.
  EXPECT_EQ(s().deposit(p.x, p.y, s().sand, 100, 290), 61u);
  EXPECT_EQ(cells_of(s().sand), ring_cells(OPEN, 0, 4));
}

TEST_F(OnPlanet, DepositWalksThroughRockToTheFreeRings) {
  for (auto c : ring_cells(OPEN, 0, 1)) w().place(c.col, c.row, stone());
  const auto p = centre(OPEN.col, OPEN.row);
  // The 7 stone cells of rings 0 and 1 are neither replaced nor counted, but the fill passes
  // through them, leaving 61 - 7 = 54 cells in rings 2 to 4.
  EXPECT_EQ(s().deposit(p.x, p.y, s().sand, 100, 290), 54u);
  EXPECT_EQ(cells_of(s().sand), ring_cells(OPEN, 2, 4));
  EXPECT_EQ(cells_of(stone()).size(), 7u);
}

TEST_F(OnPlanet, DepositNeverReplacesItsOwnMaterial) {
  for (auto c : ring_cells(OPEN, 0, 5)) w().place(c.col, c.row, s().air);
  const auto p = centre(OPEN.col, OPEN.row);
  // Every cell of the first four rings already holds Air, so nothing counts as filled.
  EXPECT_EQ(s().deposit(p.x, p.y, s().air, 10, 290), 0u);
  EXPECT_EQ(s().deposit(p.x, p.y, s().cryo_gas, 100, 290), 61u);  // another gas does replace Air
  EXPECT_EQ(cells_of(s().cryo_gas), ring_cells(OPEN, 0, 4));
}

TEST_F(OnPlanet, DepositFromOutsideTheWorldFillsOnlyCellsInside) {
  const qv_hex::CellPos start{-2, -2};
  const auto p = centre(start.col, start.row);
  // The in-world cells near {-2, -2} all fall inside the corner box, so this list is exactly the
  // in-world cells within 4 rings. Off-grid positions of the walk fill nothing.
  const auto inside = ring_cells(start, 0, 4);
  ASSERT_FALSE(inside.empty());
  EXPECT_EQ(s().deposit(p.x, p.y, s().sand, 100, 290), inside.size());
  EXPECT_EQ(cells_of(s().sand), inside);
}

TEST_F(OnPlanet, TallyCountsHumanMatterAndCore) {
  std::vector<std::uint64_t> counts(s().materials->size(), 0);
  // The matter total is at least 1 even when every count is 0.
  EXPECT_EQ(sim::tally(s(), counts).matter, 1u);  // an empty world still divides by 1
  counts[s().concrete] = 5;                       // Human-tagged Solid
  counts[s().air] = 7;                            // neither
  counts[s().sand] = 2;                           // Powder
  counts[s().lava] = 3;                           // Liquid
  // human counts only Concrete. matter sums Concrete, Sand, Lava, CoreMatter and Xenomass but not
  // Air: 5 + 2 + 3 + 11 + 4 = 25. core and xenomass keep their own counts.
  counts[s().core_matter] = 11;
  counts[s().xenomass] = 4;
  const sim::Tally t = sim::tally(s(), counts);
  EXPECT_EQ(t.human, 5u);
  EXPECT_EQ(t.matter, 5u + 2 + 3 + 11 + 4);
  EXPECT_EQ(t.core, 11u);
  EXPECT_EQ(t.xenomass, 4u);
}

// ---------------------------------------------------------------------------
// The conquest arithmetic

TEST(Conquest, NineTenthsOfTheCoreIn32BitFloats) {
  // The arguments are the current and the initial core count. The check holds once at most a tenth
  // remains: 100 of 1000 yes, 101 no, 0 of 1 yes, 1 of 1 no.
  EXPECT_TRUE(sim::core_consumed(100, 1000));
  EXPECT_FALSE(sim::core_consumed(101, 1000));
  EXPECT_TRUE(sim::core_consumed(0, 1));
  EXPECT_FALSE(sim::core_consumed(1, 1));
  EXPECT_TRUE(sim::core_consumed(1, 10));
}

TEST(Conquest, FirstScanTakesInitialCountsLaterScansKeepThem) {
  sim::Conquest q;
  sim::Outcome outcome = sim::Outcome::Playing;
  sim::Messages messages;
  // On the first scan of a fresh Conquest, every initial field is taken from the scan along with
  // the current values.
  sim::record_scan({.xenomass = 2, .core = 1000, .human = 50, .matter = 9000}, q, outcome, messages);
  EXPECT_EQ(q, (sim::Conquest{.xenomass = 2,
                              .core_initial = 1000,
                              .core = 1000,
                              .human_initial = 50,
                              .human = 50,
                              .matter_initial = 9000}));
  // Later scans update xenomass, core and human but leave the initial counts. A core of 101 is
  // still more than a tenth of 1000, so play goes on without a message.
  sim::record_scan({.xenomass = 9, .core = 101, .human = 0, .matter = 1}, q, outcome, messages);
  EXPECT_EQ(q, (sim::Conquest{.xenomass = 9,
                              .core_initial = 1000,
                              .core = 101,
                              .human_initial = 50,
                              .human = 0,
                              .matter_initial = 9000}));
  EXPECT_EQ(outcome, sim::Outcome::Playing);
  EXPECT_TRUE(messages.entries.empty());

  // The core falling to 100, a tenth of 1000, wins and adds exactly one message.
  sim::record_scan({.xenomass = 9, .core = 100, .human = 0, .matter = 1}, q, outcome, messages);
  EXPECT_EQ(outcome, sim::Outcome::Won);
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].text, "THE CORE IS OURS. The planet is consumed.");
}

TEST(Conquest, NoCoreAtTheFirstScanWinsAtOnce) {
  sim::Conquest q;
  sim::Outcome outcome = sim::Outcome::Playing;
  sim::Messages messages;
  sim::record_scan({.xenomass = 0, .core = 0, .human = 0, .matter = 1}, q, outcome, messages);
  // A first scan with no core and no humans records both initial counts as 1, not 0. A core of 0
  // out of 1 is already consumed, so the game is won on that scan.
  EXPECT_EQ(q.core_initial, 1u);
  EXPECT_EQ(q.human_initial, 1u);
  EXPECT_EQ(outcome, sim::Outcome::Won);
  EXPECT_EQ(messages.entries.size(), 1u);
}

TEST(Conquest, AfterALossScansCountButNeverWin) {
  sim::Conquest q{
      .xenomass = 0, .core_initial = 1000, .core = 900, .human_initial = 1, .human = 0, .matter_initial = 1};
  sim::Outcome outcome = sim::Outcome::Lost;
  sim::Messages messages;
  // The core is updated to 10, at most a tenth of 1000, yet a Lost outcome stays Lost and no
  // message is added.
  sim::record_scan({.xenomass = 0, .core = 10, .human = 0, .matter = 1}, q, outcome, messages);
  EXPECT_EQ(q.core, 10u);
  EXPECT_EQ(outcome, sim::Outcome::Lost);
  EXPECT_TRUE(messages.entries.empty());
}

}  // namespace
