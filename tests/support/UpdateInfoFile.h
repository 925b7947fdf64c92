#pragma once

#include <string>

// The text of an update information file as the tests serve it.
class UpdateInfoFile
{
public:
    // Offers a version with a description and a package address; a forced list (1.0.0 and
    // forced) when forced is given, and a package hash when sha256 is.
    static std::string Text(const std::string& offered, const std::string& introduction,
                            const std::string& downloadUri, const std::string& forced = "",
                            const std::string& sha256 = "");
};
