#include "FuzzSupport.h"

#include <cstdlib>
#include <unistd.h>

std::string FuzzSupport::Scratch(const char* name)
{
    std::string pattern = std::string("/tmp/vaskor-fuzz-") + name + "-XXXXXX";
    return ::mkdtemp(&pattern[0]);
}
