#include "generation/test_hook.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

void TestStopPoint(const char* point)
{
    static const char* const wanted = std::getenv("TESSELLOR_TEST_STOP_AT");
    if (wanted && std::strcmp(wanted, point) == 0)
#ifdef SIGSTOP
        std::raise(SIGSTOP);
#else
        std::abort();  // no stopping a process from within on Windows: the point is where a kill lands
#endif
}
