/*
 * Fuzzes CPackageExtractor on the input written as update.zip, then checks that nothing appeared
 * beside the extraction folder.
 */
#include "CPackageExtractor.h"

#include "FuzzSupport.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

// Whatever the archive holds, everything written stays below the extraction folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string root = FuzzSupport::Scratch("package");
    const fs::path folder = fs::path(root) / "pkg";
    // Cleared every run, so files from an earlier input cannot mask or cause a failure.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path package = folder / "update.zip";
    CPackageExtractor extractor(wxString::FromUTF8(folder.c_str()));
    extractor.Extract(FuzzSupport::WriteFile(package.string(), data, size));
    // Only pkg may sit in the scratch root; any other entry means a write escaped.
    for (const fs::directory_entry& entry : fs::directory_iterator(root))
    {
        if (entry.path().filename() != "pkg")
            std::abort();
    }
    // A non-empty script path must start with the extraction folder.
    if (!extractor.Script().empty() &&
        extractor.Script().Find(wxString::FromUTF8(folder.c_str())) != 0)
        std::abort();
    return 0;
}
