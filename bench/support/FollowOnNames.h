#pragma once

#include <string>
#include <string_view>

namespace kestavo::bench {

// The simulated recorder's own naming of a series: the postfix and the
// number go before the basic file's last dot (Film.mpg, "#", 2 gives
// Film#2.mpg), or at the end of a name without a dot. Kept apart from the
// product's naming so the benchmark does not check Kestavo against itself.
std::string FollowOnName(std::string_view basicName, std::string_view postfix, unsigned number);

}  // namespace kestavo::bench
