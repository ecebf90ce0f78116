/*
 * Hands the command-line arguments to app::run and returns its result as the process exit status.
 */
#include "app/run.hpp"

int main(int argc, char** argv) { return app::run(argc, argv); }
