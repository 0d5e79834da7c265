#pragma once

// The one way both services report a setting they cannot use: the key, the value it was
// given and what is wrong with it. main catches it, prints it as one line and exits with
// kConfigErrorExit, so an operator's script can tell a bad config from a failure at run time.

#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace quorlan::services {

// Exit code of a service that stops on a configuration mistake.
inline constexpr int kConfigErrorExit = 2;

class ConfigError : public std::runtime_error {
 public:
    // key is the setting as the config file spells it (empty when the file as a whole is at
    // fault), value the value as it was written (empty when the key is missing); a secret's
    // value is never passed in, so that it cannot reach a log.
    ConfigError(std::string key, std::string value, const std::string& problem)
        : std::runtime_error(Describe(key, value, problem)),
          key_(std::move(key)),
          value_(std::move(value)) {}

    const std::string& Key() const { return key_; }
    const std::string& Value() const { return value_; }

 private:
    static std::string Describe(const std::string& key, const std::string& value,
                                const std::string& problem) {
        if (key.empty()) return problem;
        if (value.empty()) return key + ": " + problem;
        return key + " = " + value + ": " + problem;
    }

    std::string key_;
    std::string value_;
};

// Prints "<program>: <error>" as one line on standard error; returns the exit code to use.
inline int ReportConfigError(std::string_view program, const std::exception& error) {
    std::cerr << program << ": " << error.what() << "\n";
    return kConfigErrorExit;
}

}  // namespace quorlan::services
