// The verbs of a redirect folder on the command line: "redirect" (its plan, with --dry-run) and "check".
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace CLI {
class App;
}

// Adds both verbs and their options to the program's parser; after the parse,
// Parsed says whether one of them was named and Run does what it asks.
class RedirectVerbs {
public:
    explicit RedirectVerbs(CLI::App& app);
    ~RedirectVerbs();
    RedirectVerbs(const RedirectVerbs&) = delete;
    RedirectVerbs& operator=(const RedirectVerbs&) = delete;

    bool Parsed() const;
    // Prints text as the program's one line of complaint and returns status.
    using Complaint = std::function<int(const std::string& text, int status)>;
    // The program's exit status (kStatusDone, kStatusFailed or kStatusUsage).
    int Run(const Complaint& complain);

    // The words that name these verbs, for the test whether arguments name a verb at all.
    static constexpr const char* kVerbs[] = {"redirect", "check"};

    struct Choices;  // what the options were given

private:
    std::unique_ptr<Choices> choices_;
};
