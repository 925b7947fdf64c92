/*
 * Fuzzes CompareVersions on two texts split from the input at its first newline, aborting on any
 * inconsistent answer.
 */
#include "CUtility.h"

#include "FuzzSupport.h"

#include <cstdlib>

// The order must be a consistent comparison whatever the texts hold.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wxString first;
    wxString second;
    FuzzSupport::Split(FuzzSupport::Text(data, size), first, second);
    CUtility* utility = CUtility::Get();
    const int forward = utility->CompareVersions(first, second);
    const int backward = utility->CompareVersions(second, first);
    // Results must be 0, 1 or 2; swapping the arguments keeps 0 and swaps 1 with 2.
    if (forward < 0 || forward > 2 || (forward == 0) != (backward == 0) ||
        (forward == 1) != (backward == 2))
        std::abort();
    // Any text equals itself.
    if (utility->CompareVersions(first, first) != 0)
        std::abort();
    return 0;
}
