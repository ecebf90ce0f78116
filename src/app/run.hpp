#pragma once

namespace app {

// The program: the window application, or serve mode with --serve [--port N]. Returns the exit code.
int run(int argc, char** argv);

}  // namespace app
