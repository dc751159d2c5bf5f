#pragma once
// The shipped data files, loaded once per test suite, for the tests of the
// material set. A suite derives from ShippedTable; every test then fails
// with the loader's message when the files do not load.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "qv_matter/material_table.hpp"

namespace assets_test {

class ShippedTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto loaded = qv_matter::MaterialTable::load(read_asset("materials.ron"), read_asset("reactions.ron"));
    if (loaded) {
      table_ = *loaded;
    } else {
      error_ = loaded.error();
    }
  }
  static void TearDownTestSuite() { table_.reset(); }

  void SetUp() override { ASSERT_TRUE(table_) << "shipped data files fail to load: " << error_; }

  static const qv_matter::MaterialTable& table() { return *table_; }

  // The id of a shipped material; a missing name fails the test and gives Vacuum.
  static qv_matter::MaterialId id(std::string_view name) {
    auto it = table_->by_name.find(std::string(name));
    EXPECT_NE(it, table_->by_name.end()) << name;
    return it == table_->by_name.end() ? table_->vacuum : it->second;
  }

  static inline std::shared_ptr<const qv_matter::MaterialTable> table_;

 private:
  static std::string read_asset(const char* file) {
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/assets/" + file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static inline std::string error_;
};

}  // namespace assets_test
