/*
 * Tests for the os functions: read_file's byte fidelity, non-ASCII paths, size limit and failure
 * reasons, then executable_dir, set_env_default and allocate_aligned. Each file test works in its
 * own Scratch directory under the system temporary directory, which is removed with everything in
 * it when the Scratch is destroyed.
 */
#include "os/os.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

class Scratch {
 public:
  Scratch() {
    std::random_device seed;
    for (;;) {
      path_ = fs::temp_directory_path() / ("qv_os_test_" + std::to_string(seed()));
      // create_directory returns false when the name already exists, so a clash draws a new random
      // number and tries again.
      if (fs::create_directory(path_)) break;
    }
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  fs::path operator/(const fs::path& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// The failure's reason; "(read)" when the read succeeded.
std::string reason(const std::expected<std::string, std::string>& r) { return r ? "(read)" : r.error(); }

void write(const fs::path& p, std::string_view bytes) {
  // Binary mode keeps Windows from writing "\n" as "\r\n", so the file holds exactly the bytes
  // under test.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// ------------------------------------------------------------ read_file

TEST(ReadFile, ReturnsTheBytesUntranslated) {
  // Line ends of both kinds, a Ctrl-Z (the end of a text-mode read on
  // Windows), a NUL and bytes above 0x7F all come back as they are.
  const std::string bytes(
      "a\r\nb\nc\x1A"
      "d\0e\xC3\xA9\xFF\r",
      14);
  Scratch dir;
  write(dir / "data", bytes);
  const auto text = os::read_file(dir / "data", 1024);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, bytes);
}

TEST(ReadFile, ReadsAPathOutsideTheAsciiRange) {
  Scratch dir;
  // The u8 literal makes the path UTF-8 text, which std::filesystem converts to the system's own
  // encoding.
  const fs::path name = dir / fs::path(u8"caf\u00E9 \u6570\u636E.ron");
  write(name, "[]");
  EXPECT_EQ(os::read_file(name, 16).value_or("(error)"), "[]");
}

TEST(ReadFile, SizeUpToTheLimitIsRead) {
  struct Case {
    std::size_t size, limit;
    bool read;
  };
  // The cases sit on both sides of the limit. The 200'000-byte file spans several 64 KiB reads
  // (three full ones, then 3392 bytes), and its size must sum to exactly the limit.
  const Case cases[] = {
      {0, 0, true}, {10, 10, true}, {11, 10, false}, {200'000, 199'999, false}, {200'000, 200'000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
    Scratch dir;
    write(dir / "data", std::string(c.size, 'x'));
    const auto text = os::read_file(dir / "data", c.limit);
    if (c.read) {
      ASSERT_TRUE(text.has_value()) << text.error();
      EXPECT_EQ(text->size(), c.size);
    } else {
      EXPECT_EQ(reason(text), "File too large");
    }
  }
}

TEST(ReadFile, FailuresGiveTheReasonAlone) {
  Scratch dir;
  fs::create_directory(dir / "folder");
  EXPECT_EQ(reason(os::read_file(dir / "missing", 16)), "No such file or directory");
  // A missing parent directory gives the same reason as a missing file.
  EXPECT_EQ(reason(os::read_file(dir / "no" / "such" / "place", 16)), "No such file or directory");
  EXPECT_EQ(reason(os::read_file(dir / "folder", 16)), "Is a directory");
}

// ------------------------------------------------------------ process

TEST(ExecutableDir, HoldsThisTestBinary) {
  const fs::path dir = os::executable_dir();
  EXPECT_TRUE(dir.is_absolute()) << dir;
  EXPECT_TRUE(fs::is_regular_file(dir / QV_TEST_EXE_NAME)) << dir;
}

TEST(SetEnvDefault, SetsOnlyWhatIsUnset) {
  os::set_env_default("QV_OS_TEST_FRESH", "first");
  // The second call finds the variable already set, so "first" must remain.
  os::set_env_default("QV_OS_TEST_FRESH", "second");
  const char* value = std::getenv("QV_OS_TEST_FRESH");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "first");
}

// ------------------------------------------------------------ memory

TEST(AllocateAligned, BlocksAreAlignedWritableAndFreed) {
  struct Case {
    std::size_t bytes, alignment;
    bool huge;
  };
  // Linux serves the first case by malloc. The second rounds 1000 bytes up to 1024. The third
  // rounds 5 MiB + 3 up to 6 MiB and asks for huge pages.
  const Case cases[] = {{1, alignof(std::max_align_t), false},
                        {1000, 64, false},
                        {(std::size_t{5} << 20) + 3, std::size_t{2} << 20, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes at " + std::to_string(c.alignment));
    auto* block = static_cast<unsigned char*>(os::allocate_aligned(c.bytes, c.alignment, c.huge));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % c.alignment, 0u);
    block[0] = 1;
    // Writing the last requested byte checks that the whole length is usable, not just the start.
    block[c.bytes - 1] = 2;
    os::free_aligned(block);
  }
}

}  // namespace
