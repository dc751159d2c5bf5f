// Data files that are no regular files, of the kinds only Linux lets a test
// make without privileges (this file is left out of the Windows build): a
// FIFO would block the start-up in its open and /dev/zero would fill the
// memory, so both are refused before they are read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "game_fixtures.hpp"
#include "qv_game/sim.hpp"

namespace {

using namespace game_test;
using namespace std::chrono_literals;

std::string create_error(const TempDir& dir) {
  sim::Config config;
  config.assets = dir.path();
  config.size = qv_gen::PlanetSize::Small;
  auto made = sim::Sim::create(config, 1);
  return made ? "(no error)" : made.error();
}

TEST(SimCreate, OnlyRegularFilesAreRead) {
  struct Case {
    const char* label;
    const char* file;
    void (*make)(const fs::path&);
  };
  const auto fifo = [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); };
  const auto endless = [](const fs::path& p) { fs::create_symlink("/dev/zero", p); };
  const Case cases[] = {
      {"fifo", "materials.ron", fifo},
      {"fifo", "reactions.ron", fifo},
      {"endless", "materials.ron", endless},
      {"endless", "reactions.ron", endless},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.file);
    TempDir dir;
    dir.copy_shipped();
    const fs::path path = dir / c.file;
    fs::remove(path);
    c.make(path);
    auto error = std::async(std::launch::async, [&dir] { return create_error(dir); });
    if (error.wait_for(30s) != std::future_status::ready) {
      // Stuck in the FIFO's open: a writer coming and going lets it finish,
      // so the fault shows as a failure, not a hung test.
      const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      ADD_FAILURE() << "the read blocked";
    }
    EXPECT_EQ(error.get(), path.string() + ": Not a regular file");
  }
}

}  // namespace
