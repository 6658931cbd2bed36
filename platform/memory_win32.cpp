/*
 * Takes the lowest of the job object's memory limits and the free physical memory, with text
 * naming the one that decided.
 */
#include "platform/memory.h"

#include <windows.h>

#include <algorithm>

TMemoryAvailable AvailableMemory()
{
    TMemoryAvailable available;
    // Strictly less, so on a tie the source considered first keeps its name.
    auto consider = [&available](uint64_t bytes, const char* source) {
        if (bytes < available.Bytes) {
            available.Bytes = bytes;
            available.Source = source;
        }
    };
    // A job object may cap the process (or all the job's processes).
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    // A null handle asks about the job this process runs in; with no job the call fails.
    if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job, nullptr)) {
        const DWORD flags = job.BasicLimitInformation.LimitFlags;
        if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY)
            consider(job.ProcessMemoryLimit, "the job object's memory limit");
        if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY)
            consider(job.JobMemoryLimit, "the job object's memory limit");
    }
    MEMORYSTATUSEX status{};
    // The call fails unless dwLength is set beforehand.
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status))
        consider(status.ullAvailPhys, "the system's available memory");
    return available;
}
