/*
 * Runs helper_main with the system entry environment and exits with its result.
 */
#include "service/windows/helper_main.h"

int main(int argc, char **argv)
{
    return vesk::helper::helper_main(argc, argv, vesk::helper::systemEntryEnvironment());
}
