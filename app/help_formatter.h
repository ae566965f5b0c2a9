// How the program's --help shows an option: its name and a word for its value (PATH, SECONDS, N), nothing of the parser's own types.
// SPDX-License-Identifier: MIT
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

// Each option is shown as its names and, for one that takes a value, the
// word its type name holds ("SECONDS"), "..." after it when it takes several;
// what it needs or excludes and its default are said in its description.
class PlainHelpFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* opt) const override {
        if (opt->get_type_size() == 0 || opt->get_type_name().empty()) return {};
        std::string text = " " + opt->get_type_name();
        if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) text += " ...";
        return text;
    }
};

inline std::shared_ptr<CLI::FormatterBase> MakePlainHelpFormatter() {
    auto formatter = std::make_shared<PlainHelpFormatter>();
    formatter->column_width(28);
    return formatter;
}
