// What a command prints and the status it exits with.
#ifndef TOOLGATE_CLI_OUTCOME_HPP
#define TOOLGATE_CLI_OUTCOME_HPP

#include <string>

namespace toolgate::cli {

struct Outcome {
    int status = 0;
    std::string out;  // standard output
    std::string err;  // standard error
};

}  // namespace toolgate::cli

#endif
