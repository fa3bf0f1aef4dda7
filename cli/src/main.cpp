// The `toolgate` command-line tool.
#include "cli_main.hpp"

int main(int argc, char** argv) {
    return toolgate_cli_main(argc, argv);
}
