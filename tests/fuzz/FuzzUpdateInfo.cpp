/*
 * Fuzzes CUpdateInfo by reading the input as a file; only crashes count.
 */
#include "CUpdateInfo.h"

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so one scratch folder serves every run.
    static const std::string path = FuzzSupport::Scratch("updateinfo") + "/CheckUpdate.xml";
    CUpdateInfo info;
    info.ReadFile(FuzzSupport::WriteFile(path, data, size));
    return 0;
}
