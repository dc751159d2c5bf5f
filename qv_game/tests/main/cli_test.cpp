/*
 * Checks how command-line words become the help flag, planet size and seed, and in what order the
 * asset directory is looked up. Each parameterized case passes its word list to cli::scan_args and
 * compares the result. The FindAssets tests build temporary directories, use InDirectory to switch
 * the working directory, and then call cli::find_assets. That function takes the variable's
 * directory if it has a materials.ron entry, otherwise a relative "assets" that has one, and
 * otherwise the fallback, which it does not check.
 */
#include "qv_game/cli.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game_fixtures.hpp"

namespace {

using qv_gen::PlanetSize;
using namespace game_test;

// Each row holds one argument list. help, size and seed are the expected results, and size and
// seed are only compared when help is false.
struct ScanCase {
  const char* label;
  std::vector<std::string_view> words;
  bool help;
  PlanetSize size;
  std::uint64_t seed;
};

// Test names show the label, not the bytes. ctest takes the name from the
// printed parameter; a custom name generator would leave "# GetParam() = ..."
// in every ctest name.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.label; }

class ScanArgs : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanArgs, SetsSizeSeedAndHelp) {
  const ScanCase& c = GetParam();
  const cli::Args args = cli::scan_args(c.words);
  EXPECT_EQ(args.help, c.help);
  // In rows that expect help, size and seed go unchecked, so the Small in help_after_size is not
  // asserted.
  if (!c.help) {
    EXPECT_EQ(args.size, c.size);
    EXPECT_EQ(args.seed, c.seed);
  }
}

// Short alias so the largest_seed row fits on one line.
constexpr std::uint64_t MAX = UINT64_MAX;

// The rows state the scanner's rules. The word after an option is always taken as its value, even
// "--help" or "--seed". A value that fails to parse keeps the earlier one: in "7" then "x", the 7
// stays. A seed is decimal digits with at most one leading plus, and it must fit in 64 bits:
// 18446744073709551615 passes, while one more falls back to the no_arguments default. Size words
// ignore ASCII case only.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ScanArgs,
    testing::Values(
        ScanCase{"no_arguments", {}, false, PlanetSize::Medium, 24301},
        ScanCase{"upper_case_size_and_plus_seed", {"--size", "LARGE", "--seed", "+42"}, false, PlanetSize::Large, 42},
        ScanCase{"unknown_size_word", {"--size", "tiny"}, false, PlanetSize::Medium, 24301},
        ScanCase{"size_as_last_word", {"--size"}, false, PlanetSize::Medium, 24301},
        ScanCase{"seed_as_last_word", {"--seed", "5", "--seed"}, false, PlanetSize::Medium, 5},
        ScanCase{"largest_seed", {"--seed", "18446744073709551615"}, false, PlanetSize::Medium, MAX},
        ScanCase{"seed_above_64_bits", {"--seed", "18446744073709551616"}, false, PlanetSize::Medium, 24301},
        ScanCase{"far_above_64_bits", {"--seed", "99999999999999999999999"}, false, PlanetSize::Medium, 24301},
        ScanCase{"negative_seed", {"--seed", "-1"}, false, PlanetSize::Medium, 24301},
        ScanCase{"exponent_seed", {"--seed", "1e3"}, false, PlanetSize::Medium, 24301},
        ScanCase{"hex_seed", {"--seed", "0x10"}, false, PlanetSize::Medium, 24301},
        ScanCase{"empty_seed", {"--seed", ""}, false, PlanetSize::Medium, 24301},
        ScanCase{"plus_alone", {"--seed", "+"}, false, PlanetSize::Medium, 24301},
        ScanCase{"double_plus", {"--seed", "++3"}, false, PlanetSize::Medium, 24301},
        ScanCase{"space_in_seed", {"--seed", " 3"}, false, PlanetSize::Medium, 24301},
        ScanCase{"leading_zeros", {"--seed", "007"}, false, PlanetSize::Medium, 7},
        ScanCase{"zero_seed", {"--seed", "0"}, false, PlanetSize::Medium, 0},
        ScanCase{"seed_takes_one_word", {"--seed", "12", "34"}, false, PlanetSize::Medium, 12},
        ScanCase{"bad_later_seed_keeps_earlier", {"--seed", "7", "--seed", "x"}, false, PlanetSize::Medium, 7},
        ScanCase{"later_seed_wins", {"--seed", "7", "--seed", "8"}, false, PlanetSize::Medium, 8},
        ScanCase{"later_size_wins", {"--size", "small", "--size", "Huge"}, false, PlanetSize::Huge, 24301},
        ScanCase{"help_consumed_as_seed", {"--seed", "--help"}, false, PlanetSize::Medium, 24301},
        ScanCase{"help_consumed_as_size", {"--size", "-h", "--seed", "3"}, false, PlanetSize::Medium, 3},
        ScanCase{"size_consumes_option_word", {"--size", "--seed", "9"}, false, PlanetSize::Medium, 24301},
        ScanCase{"help_after_size", {"--size", "small", "-h"}, true, PlanetSize::Small, 24301},
        ScanCase{"long_help_first", {"--help", "--size", "huge"}, true, PlanetSize::Medium, 24301},
        ScanCase{"unknown_word_first", {"play", "--size", "huge"}, false, PlanetSize::Huge, 24301},
        ScanCase{
            "options_are_case_sensitive", {"--Size", "huge", "--SEED", "3", "-H"}, false, PlanetSize::Medium, 24301},
        ScanCase{"no_joined_form", {"--size=huge", "--seed=3"}, false, PlanetSize::Medium, 24301},
        ScanCase{"non_ascii_letters_stay", {"--size", "SM\xC3\x84LL"}, false, PlanetSize::Medium, 24301}));

// The same 55 bytes the binary test expects on standard output for --help.
TEST(Usage, IsTheOneLineOf55Bytes) {
  EXPECT_EQ(cli::USAGE.size(), 55u);
  EXPECT_EQ(cli::USAGE.back(), '\n');
}

// ---------------------------------------------------------------------------
// Asset directory lookup

TEST(FindAssets, VariableWinsWhenItHoldsMaterials) {
  // Both places hold materials.ron, so this shows the variable is checked first.
  TempDir env, cwd;
  write_file(env / "materials.ron", "");
  fs::create_directory(cwd / "assets");
  write_file(cwd / "assets" / "materials.ron", "");
  InDirectory in(cwd.path());
  EXPECT_EQ(cli::find_assets(env.path().string(), "/fallback"), env.path());
}

TEST(FindAssets, VariableWithoutMaterialsFallsToWorkingDirectory) {
  TempDir env, cwd;
  // A directory with reactions.ron but no materials.ron does not qualify.
  write_file(env / "reactions.ron", "");  // only materials.ron counts
  fs::create_directory(cwd / "assets");
  write_file(cwd / "assets" / "materials.ron", "");
  InDirectory in(cwd.path());
  // The result is the relative path "assets", not one resolved against the working directory.
  EXPECT_EQ(cli::find_assets(env.path().string(), "/fallback"), fs::path("assets"));
  EXPECT_EQ(cli::find_assets(std::nullopt, "/fallback"), fs::path("assets"));
}

// Neither candidate holds materials.ron, and the fallback is returned even though it does not
// exist.
TEST(FindAssets, NothingFoundTakesTheFallbackUntested) {
  TempDir cwd;
  fs::create_directory(cwd / "assets");  // an assets directory without materials.ron
  InDirectory in(cwd.path());
  EXPECT_EQ(cli::find_assets("/no/such/dir", "/also/missing"), fs::path("/also/missing"));
  // With no fallback argument, find_assets falls back to installed_assets().
  EXPECT_EQ(cli::find_assets(std::nullopt), cli::installed_assets());
}

TEST(FindAssets, InstalledAssetsAreTheBuildsUpToDateCopyBesideTheExecutable) {
  // This test binary is built beside quorvantis, whose build copies the
  // source tree's data files there.
  const fs::path installed = cli::installed_assets();
  EXPECT_TRUE(installed.is_absolute()) << installed;
  EXPECT_EQ(installed.filename(), "assets");
  for (const char* file : {"materials.ron", "reactions.ron"}) {
    SCOPED_TRACE(file);
    // Compares file contents, so a stale copy beside the executable fails.
    ASSERT_TRUE(fs::is_regular_file(installed / file)) << installed;
    EXPECT_TRUE(read_file(installed / file) == read_file(SHIPPED_ASSETS / file));
  }
}

TEST(FindAssets, AnyKindOfEntryPasses) {
  TempDir env, cwd;
  fs::create_directory(env / "materials.ron");
  fs::create_directory(cwd / "assets");
  std::error_code ec;
  // The error_code overload keeps a refused link from throwing, so the directory check below still
  // runs before the skip.
  fs::create_symlink(cwd / "nowhere", cwd / "assets" / "materials.ron", ec);
  InDirectory in(cwd.path());
  // The entry here is a directory, yet it is accepted because only its presence is tested.
  EXPECT_EQ(cli::find_assets(env.path().string(), "/fallback"), env.path());  // a directory
  // Windows makes symbolic links for privileged accounts only.
  if (ec) GTEST_SKIP() << "no symbolic link: " << ec.message();
  // A dangling link still counts as an entry.
  EXPECT_EQ(cli::find_assets(std::nullopt, "/fallback"), fs::path("assets"));  // a link to nothing
}

TEST(FindAssets, PathIsKeptAsGiven) {
  TempDir cwd;
  fs::create_directories(cwd / "data" / "set");
  write_file(cwd / "data" / "set" / "materials.ron", "");
  InDirectory in(cwd.path());
  // No normalization is done: the doubled slash and the trailing slash come back unchanged.
  EXPECT_EQ(cli::find_assets("./data//set/", "/fallback").string(), "./data//set/");
}

}  // namespace
