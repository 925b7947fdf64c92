#include "CUpdateInfo.h"

#include "FuzzSupport.h"

#include <fstream>

namespace
{
std::string g_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::Start();
    g_path = FuzzSupport::Scratch("updateinfo") + "/CheckUpdate.xml";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::ofstream(g_path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    CUpdateInfo info;
    info.ReadFile(wxString::FromUTF8(g_path.c_str()));
    return 0;
}
