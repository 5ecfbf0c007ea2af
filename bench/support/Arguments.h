#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace kestavo::bench {

// "--name value" pairs of a bench tool's command line. Unknown names and
// malformed numbers throw std::runtime_error with a message for the user.
class Arguments {
  public:
    Arguments(int argc, char** argv, std::initializer_list<std::string_view> known);

    [[nodiscard]] std::string Text(std::string_view name) const;  // required
    [[nodiscard]] std::string Text(std::string_view name, std::string_view fallback) const;
    [[nodiscard]] std::int64_t Number(std::string_view name, std::int64_t fallback) const;
    [[nodiscard]] double Decimal(std::string_view name, double fallback) const;

  private:
    std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace kestavo::bench
