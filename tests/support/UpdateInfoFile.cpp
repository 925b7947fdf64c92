/*
 * Builds the text of an update information XML file by string concatenation, inserting every value
 * unescaped; the hash and the forced block appear only when their arguments are non-empty.
 */
#include "UpdateInfoFile.h"

std::string UpdateInfoFile::Text(const std::string& offered, const std::string& introduction,
                                 const std::string& downloadUri, const std::string& forced,
                                 const std::string& sha256)
{
    std::string file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update-info>\n <general>\n"
                       "  <version>" +
                       offered + "</version>\n  <introduction>" + introduction +
                       "</introduction>\n  <downloadURI>" + downloadUri + "</downloadURI>\n";
    // The hash goes inside <general>, after the download address.
    if (!sha256.empty())
        file += "  <sha256>" + sha256 + "</sha256>\n";
    file += " </general>\n";
    // The forced list always holds 1.0.0 as well as forced.
    if (!forced.empty())
        file += " <force>\n  <valid>\n   <version>1.0.0</version>\n   <version>" + forced +
                "</version>\n  </valid>\n </force>\n";
    return file + "</update-info>\n";
}
