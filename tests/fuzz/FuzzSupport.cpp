/*
 * Defines the fuzz targets' one-time setup, scratch folders and writing input bytes to files.
 */
#include "FuzzSupport.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Static, so the toolkit stays initialized for the whole process.
    static wxInitializer initializer;
    wxLog::EnableLogging(false);
    return 0;
}

std::string FuzzSupport::Scratch(const char* name)
{
    std::string pattern = std::string("/tmp/vaskor-fuzz-") + name + "-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and creates the folder.
    return ::mkdtemp(&pattern[0]);
}

wxString FuzzSupport::WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return wxString::FromUTF8(path.c_str());
}
