// The built executable, run as a user meets it: arguments, environment,
// working directory, standard output and error, exit status.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game_fixtures.hpp"
#include "qv_game/cli.hpp"
#include "qv_matter/material_table.hpp"

namespace {

using namespace game_test;

struct Result {
  int status = -1;  // exit status, or -1 when killed
  std::string out, err;
};

struct Launch {
  std::vector<std::string> args{};
  std::optional<std::string> assets{};  // QUORVANTIS_ASSETS, unset when empty
  fs::path cwd{};
  // A driver that cannot exist: if the game tried to open its window, SDL's
  // failure would show on standard error.
  std::string video_driver = "qv-no-such-driver";
};

fs::path binary() {
  const char* dir = std::getenv("QV_BINARY_DIR");
  return fs::path(dir != nullptr ? dir : ".") / "qv_game" / "quorvantis";
}

Result run(const Launch& launch, const fs::path& executable = binary()) {
  TempDir capture;
  const fs::path out_path = capture / "out", err_path = capture / "err";
  const std::string program = executable.string();
  std::vector<std::string> argv_store{program};
  argv_store.insert(argv_store.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    if (::chdir(launch.cwd.c_str()) != 0) ::_exit(127);
    if (launch.assets) ::setenv("QUORVANTIS_ASSETS", launch.assets->c_str(), 1);
    else ::unsetenv("QUORVANTIS_ASSETS");
    ::setenv("SDL_VIDEODRIVER", launch.video_driver.c_str(), 1);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  Result result;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

class Binary : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(binary())) << binary(); }
  TempDir cwd_;  // an empty working directory: no "assets" in it
};

TEST_F(Binary, HelpPrintsUsageOnlyAndSucceeds) {
  const std::vector<std::vector<std::string>> cases{{"--help"},
                                                    {"-h"},
                                                    {"--size", "small", "-h"},
                                                    {"x", "--help", "--seed"}};
  for (const auto& args : cases) {
    // Help comes before any asset lookup: a broken environment does not matter.
    const Result r = run({.args = args, .assets = "/no/such/dir", .cwd = cwd_.path()});
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out, "quorvantis [--size small|medium|large|huge] [--seed N]\n");
    EXPECT_EQ(r.out.size(), 55u);
    EXPECT_EQ(r.err, "");
  }
}

// A start-up that cannot build its game state: status 1, the one line on
// standard error (no log line, no window error), nothing on standard output.
void expect_fatal(const Result& r, const std::string& message) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quorvantis: " + message + "\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(Binary, MissingMaterialsFile) {
  // A link to nothing is an entry, so the lookup takes the directory and the
  // read then fails; reactions.ron is never looked at.
  TempDir assets;
  fs::create_symlink(assets / "gone", assets / "materials.ron");
  expect_fatal(run({.args = {"--size", "small"}, .assets = assets.path().string(), .cwd = cwd_.path()}),
               (assets / "materials.ron").string() + ": No such file or directory");
}

TEST_F(Binary, FatalStartUpErrors) {
  struct Case {
    const char* label;
    std::optional<std::string> materials, reactions;
    std::string (*message)(const TempDir&);
  };
  static const std::string game_missing = minimal_materials();
  static const std::string duplicate =
      minimal_materials(R"(MaterialDef(name: "Air", phase: Gas, color: "#FFFFFF"),)");
  const Case cases[] = {
      {"materials_is_a_directory", std::nullopt, "[]",
       [](const TempDir& d) { return (d / "materials.ron").string() + ": Is a directory"; }},
      {"missing_reactions", game_missing, std::nullopt,
       [](const TempDir& d) { return (d / "reactions.ron").string() + ": No such file or directory"; }},
      {"table_fault", duplicate, "[]",
       [](const TempDir&) { return qv_matter::MaterialTable::load(duplicate, "[]").error(); }},
      {"missing_game_material", game_missing, "[]",
       [](const TempDir&) { return std::string("game needs material 'MetalDust'"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir assets;
    if (c.materials) write_file(assets / "materials.ron", *c.materials);
    else fs::create_directory(assets / "materials.ron");
    if (c.reactions) write_file(assets / "reactions.ron", *c.reactions);
    expect_fatal(run({.assets = assets.path().string(), .cwd = cwd_.path()}), c.message(assets));
  }
}

TEST_F(Binary, DataFilesThatAreNotRegularFilesAreRefusedWithoutBlocking) {
  // A FIFO would block the start-up in its open, a link to /dev/zero would
  // read without end; run() gives up after its deadline, failing the status.
  TempDir assets;
  ASSERT_EQ(::mkfifo((assets / "materials.ron").c_str(), 0600), 0);
  expect_fatal(run({.assets = assets.path().string(), .cwd = cwd_.path()}),
               (assets / "materials.ron").string() + ": Not a regular file");
  fs::remove(assets / "materials.ron");
  write_file(assets / "materials.ron", "[]");
  fs::create_symlink("/dev/zero", assets / "reactions.ron");
  expect_fatal(run({.assets = assets.path().string(), .cwd = cwd_.path()}),
               (assets / "reactions.ron").string() + ": Not a regular file");
}

TEST_F(Binary, NothingFoundFallsBackToTheAssetsBesideTheExecutable) {
  // Neither the variable's directory nor an "assets" without materials.ron
  // is taken. The game is run from a copy in a folder of its own, as a
  // player installs it, so nothing of the build tree can be what it finds.
  TempDir assets, installed;
  fs::create_directory(cwd_ / "assets");
  write_file(cwd_ / "assets" / "reactions.ron", "[");
  fs::copy_file(binary(), installed / "quorvantis");
  fs::create_directory(installed / "assets");
  write_file(installed / "assets" / "materials.ron", read_file(SHIPPED_ASSETS / "materials.ron"));
  write_file(installed / "assets" / "reactions.ron", read_file(SHIPPED_ASSETS / "reactions.ron"));
  const Launch launch{.args = {"--size", "small", "--seed", "5"},
                      .assets = assets.path().string(),
                      .cwd = cwd_.path()};
  const Result r = run(launch, installed / "quorvantis");
  // The shipped data loads and the first planet is generated and logged; the
  // window then cannot open on the missing driver, and the loop ends.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("info quorvantis::sim: generated Small planet (seed 5) in "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");

  // Without its folder the copy has nothing to fall back on.
  fs::remove_all(installed / "assets");
  expect_fatal(run(launch, installed / "quorvantis"),
               (installed / "assets" / "materials.ron").string() + ": No such file or directory");
}

TEST_F(Binary, AssetLookupOrder) {
  TempDir env;
  fs::create_directory(cwd_ / "assets");
  write_file(cwd_ / "assets" / "materials.ron", "[]");  // no reactions.ron: the error shows which was used

  // The variable names a directory without materials.ron: "assets" is used, as a relative path.
  write_file(env / "reactions.ron", "[]");
  expect_fatal(run({.assets = env.path().string(), .cwd = cwd_.path()}),
               "assets/reactions.ron: No such file or directory");
  // Unset, the same.
  expect_fatal(run({.cwd = cwd_.path()}), "assets/reactions.ron: No such file or directory");

  // Once it holds materials.ron the variable wins, its value taken as given.
  fs::remove(env / "reactions.ron");
  write_file(env / "materials.ron", "[]");
  const std::string given = env.path().string() + "/.";
  expect_fatal(run({.assets = given, .cwd = cwd_.path()}),
               (fs::path(given) / "reactions.ron").string() + ": No such file or directory");
}

}  // namespace
