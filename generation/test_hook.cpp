#include "generation/test_hook.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

void TestStopPoint(const char* point)
{
    static const char* const wanted = std::getenv("TESSELLOR_TEST_STOP_AT");
    if (wanted && std::strcmp(wanted, point) == 0)
        std::raise(SIGSTOP);
}
