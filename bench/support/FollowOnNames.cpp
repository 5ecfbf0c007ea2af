/*
 * Splits a name at its last dot only, so earlier dots stay in front: Film.part.mpg with "#" and 2
 * gives Film.part#2.mpg.
 */
#include "bench/support/FollowOnNames.h"

namespace kestavo::bench {

std::string FollowOnName(std::string_view basicName, std::string_view postfix, unsigned number) {
    const std::size_t dot = basicName.rfind('.');
    const std::size_t split = dot == std::string_view::npos ? basicName.size() : dot;
    std::string name(basicName.substr(0, split));
    name += postfix;
    name += std::to_string(number);
    name += basicName.substr(split);
    return name;
}

}  // namespace kestavo::bench
