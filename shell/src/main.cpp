/*
 * Hands the command line to shell::runProgram and exits with its result.
 */
#include "app/Program.h"

int main(int argc, char *argv[])
{
    return shell::runProgram(argc, argv);
}
