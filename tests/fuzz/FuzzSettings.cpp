#include "CSettings.h"
#include "CUtility.h"

#include "FuzzSupport.h"

#include <cstdlib>

// Read, repair and save; whatever was read as a settings file must read again after the
// repair and the save, with the version that was saved. (Compared as versions: in mixed
// content the writer's indentation may add white space after the text.)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string file = FuzzSupport::Scratch("settings") + "/settings.xml";
    const wxString path = FuzzSupport::WriteFile(file, data, size);
    CSettings settings;
    if (!settings.ReadFile(path))
        return 0;
    settings.SetAppVersion("9.8.7");
    if (!settings.SaveFile())
        std::abort();
    CSettings again;
    if (!again.ReadFile(path) ||
        CUtility::Get()->CompareVersions(again.GetAppVersion(), "9.8.7") != 0)
        std::abort();
    return 0;
}
