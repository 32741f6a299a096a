#pragma once
// Percent-encoding of a query value for the URLs that the shell builds.
#include <string>
#include <string_view>

namespace corlith {

// A-Z, a-z, 0-9, "-", ".", "_" and "~" stay; every other byte becomes "%" and two upper-case
// hexadecimal digits.
std::string percent_encode_query_value(std::string_view value);

}  // namespace corlith
