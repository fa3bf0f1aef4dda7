// The tool's entry point, shared by the C++ `main` (CMake builds) and the
// Rust `main` that `cargo install --path cli` builds.
#ifndef TOOLGATE_CLI_CLI_MAIN_HPP
#define TOOLGATE_CLI_CLI_MAIN_HPP

extern "C" int toolgate_cli_main(int argc, char** argv);

#endif
