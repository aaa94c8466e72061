#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zovovazi {

// A regular expression in ICU's syntax, matched over UTF-8 text in which every ill-formed sequence counts as
// U+FFFD. Compiled once, it may be used from any thread.
class RegularExpression {
  public:
    // The capture groups of one match, group 1 first; a group that took no part in the match is none.
    using Groups = std::vector<std::optional<std::string>>;

    // None when the pattern does not compile.
    static std::optional<RegularExpression> compile(std::string_view pattern, bool caseInsensitive = false);

    // The groups of the first match anywhere in the text; none when nothing matches.
    std::optional<Groups> firstMatch(std::string_view text) const;

    // The text with every match removed.
    std::string removingMatches(std::string_view text) const;

  private:
    struct Compiled;
    explicit RegularExpression(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace zovovazi
