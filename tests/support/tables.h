// Small pieces shared by the table-driven tests.
#ifndef QUILLAVERDIN_TESTS_SUPPORT_TABLES_H
#define QUILLAVERDIN_TESTS_SUPPORT_TABLES_H

#include <gtest/gtest.h>

#include <string>

namespace support {

// Names each case of a parameterised table after its row's name field, for
// INSTANTIATE_TEST_SUITE_P.
struct RowName {
  template <typename Row>
  std::string operator()(const testing::TestParamInfo<Row>& info) const {
    return info.param.name;
  }
};

// piece, times times over.
inline std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_SUPPORT_TABLES_H
