/*
 * Parses the command line once, in the constructor, into a map of texts, and leaves conversion to
 * the getters. An unknown option therefore stops a tool at construction, while a malformed number
 * throws only when its getter is called. A fallback stands in for an absent name, not for a bad
 * value.
 */
#include "bench/support/Arguments.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace kestavo::bench {

Arguments::Arguments(int argc, char** argv, std::initializer_list<std::string_view> known) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A name in last place has no value and is refused. The value itself is not checked, so
        // "--name --x" stores "--x".
        if (!arg.starts_with("--") || i + 1 >= argc) {
            throw std::runtime_error("expected --name value, got " + std::string(arg));
        }
        const std::string_view name = arg.substr(2);
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            throw std::runtime_error("unknown option " + std::string(arg));
        }
        // The increment steps over the value. A repeated name keeps its last value.
        values_[std::string(name)] = argv[++i];
    }
}

std::string Arguments::Text(std::string_view name) const {
    const auto found = values_.find(name);
    if (found == values_.end()) {
        throw std::runtime_error("missing --" + std::string(name));
    }
    return found->second;
}

std::string Arguments::Text(std::string_view name, std::string_view fallback) const {
    const auto found = values_.find(name);
    return found == values_.end() ? std::string(fallback) : found->second;
}

std::int64_t Arguments::Number(std::string_view name, std::int64_t fallback) const {
    const auto found = values_.find(name);
    if (found == values_.end()) {
        return fallback;
    }
    const std::string& text = found->second;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character that does not fit: "10ms" yields 10 with end
    // at the "m", so the end is tested too.
    if (error != std::errc{} || end != text.data() + text.size()) {
        throw std::runtime_error("--" + std::string(name) + " needs a whole number, got " + text);
    }
    return value;
}

double Arguments::Decimal(std::string_view name, double fallback) const {
    const auto found = values_.find(name);
    if (found == values_.end()) {
        return fallback;
    }
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(found->second, &used);
    } catch (const std::exception&) {
        // stod throws for text without a number and for one out of range; zero sends both to the
        // message below.
        used = 0;
    }
    if (used == 0 || used != found->second.size()) {
        throw std::runtime_error("--" + std::string(name) + " needs a number, got " +
                                 found->second);
    }
    return value;
}

}  // namespace kestavo::bench
