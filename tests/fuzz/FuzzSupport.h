#pragma once

#include <wx/init.h>
#include <wx/log.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Shared by the fuzz targets: the toolkit started once, its logging silenced (parse errors
// are expected by the thousand), and input bytes as text.
class FuzzSupport
{
public:
    static void Start()
    {
        static wxInitializer initializer;
        wxLog::EnableLogging(false);
    }

    static wxString Text(const uint8_t* data, size_t size)
    {
        return wxString::FromUTF8(reinterpret_cast<const char*>(data), size);
    }

    // A private scratch folder for targets that need files.
    static std::string Scratch(const char* name);

    // Splits the input at its first newline.
    static void Split(const wxString& text, wxString& first, wxString& rest)
    {
        first = text.BeforeFirst('\n', &rest);
    }
};
