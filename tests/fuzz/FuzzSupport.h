#pragma once

#include <wx/init.h>
#include <wx/log.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Shared by the fuzz targets: the toolkit started once for every target (this unit defines
// LLVMFuzzerInitialize), its logging silenced (parse errors are expected by the thousand),
// and input bytes as text or as a file.
class FuzzSupport
{
public:
    static wxString Text(const uint8_t* data, size_t size)
    {
        return wxString::FromUTF8(reinterpret_cast<const char*>(data), size);
    }

    // A private scratch folder for targets that need files.
    static std::string Scratch(const char* name);

    // Writes the input to path, replacing it; returns path as a wxString.
    static wxString WriteFile(const std::string& path, const uint8_t* data, size_t size);

    // Splits the input at its first newline.
    static void Split(const wxString& text, wxString& first, wxString& rest)
    {
        first = text.BeforeFirst('\n', &rest);
    }
};
