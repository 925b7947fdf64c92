#include "CPackageExtractor.h"

#include "FuzzSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
std::string g_root;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::Start();
    g_root = FuzzSupport::Scratch("package");
    return 0;
}

// Whatever the archive holds, everything written stays below the extraction folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path folder = fs::path(g_root) / "pkg";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path package = folder / "update.zip";
    std::ofstream(package, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    CPackageExtractor extractor(wxString::FromUTF8(folder.c_str()));
    extractor.Extract(wxString::FromUTF8(package.c_str()));
    for (const fs::directory_entry& entry : fs::directory_iterator(g_root))
    {
        if (entry.path().filename() != "pkg")
            std::abort();
    }
    if (!extractor.Script().empty() &&
        extractor.Script().Find(wxString::FromUTF8(folder.c_str())) != 0)
        std::abort();
    return 0;
}
