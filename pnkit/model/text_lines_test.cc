#include "pnkit/model/text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace pnkit {
namespace {

// count_line_ends counts LFs in blocks: texts shorter than a block, of
// whole blocks and of blocks and a rest, with LFs at their edges and runs
// of them longer than a lane's counter holds, count as std::count does.
TEST(CountLineEnds, AsStdCountDoes) {
  struct Case {
    const char* what;
    std::string text;
  };
  const std::string block(16 * 255, 'x');
  std::string edges = block + block + "abc";
  edges[0] = edges[4079] = edges[4080] = edges.back() = '\n';
  const Case cases[] = {
      {"empty", ""},
      {"no LF", "abc"},
      {"LF alone", "\n"},
      {"lines, CR LF too", "a\nb\r\n\nc"},
      {"one whole block", block},
      {"LFs at the edges of blocks and the rest", edges},
      {"LFs only, over 255 in each lane", std::string(3 * 16 * 255 + 7, '\n')},
      {"bytes above 127", std::string(5000, '\xFF') + "\n\n"},
  };
  for (const Case& c : cases) {
    const char* begin = c.text.data();
    EXPECT_EQ(count_line_ends(begin, begin + c.text.size()),
              static_cast<std::size_t>(std::count(c.text.begin(), c.text.end(), '\n')))
        << c.what;
  }
}

}  // namespace
}  // namespace pnkit
