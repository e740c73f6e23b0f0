// The entry point of the desktop application.
#include "shell/launch.h"

int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape): ends the process
    return ferncrest::shell::launch(argc, argv);
}
