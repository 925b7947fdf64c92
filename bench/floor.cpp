// The floor of our dependencies: a program that links exactly the updater's libraries
// (wxWidgets core, base, net and xml, ACE, libcurl) and does nothing. Referencing one
// function of each keeps every library loaded, as in the updater.
#include <ace/ACE.h>
#include <curl/curl.h>
#include <wx/msgdlg.h>
#include <wx/socket.h>
#include <wx/xml/xml.h>

int main()
{
    volatile const void* keep[] = {
        reinterpret_cast<const void*>(&wxMessageBox),
        reinterpret_cast<const void*>(&wxSocketBase::Initialize),
        reinterpret_cast<const void*>(&wxXmlDocument::GetLibraryVersionInfo),
        reinterpret_cast<const void*>(&curl_version),
        reinterpret_cast<const void*>(&ACE::major_version)};
    return keep[0] == nullptr ? 1 : 0;
}
