/*
 * Hands the arguments to runRoot and exits with its status.
 */
#include "frame.h"

int main(int argc, char** argv) { return zunta::cli::runRoot(argc, argv); }
