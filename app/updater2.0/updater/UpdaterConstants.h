// Names shared by every unit of the updater: path placeholders, file names and the
// build-time defaults of the run-time settings.
#pragma once

#include <wx/defs.h>

#define VASKOR_WIDEN2(x) L##x
#define VASKOR_WIDEN(x) VASKOR_WIDEN2(x)

static const wchar_t CHECK_VERSION[] = L"version";
static const wchar_t CHECK_HASH[] = L"hash";

static const wchar_t DIRECTORY_APP[] = L"%app%";
static const wchar_t DIRECTORY_APPROOT[] = L"%approot%";
static const wchar_t DIRECTORY_UPDATER[] = L"%updater%";
static const wchar_t DIRECTORY_UPDATERTEMP[] = L"%updatertemp%";
static const wchar_t DIRECTORY_UPDATERRES[] = L"%updaterres%";
static const wchar_t DIRECTORY_VASKOR_APP[] = L"%vaskor_app%";

static const wchar_t FILENAME_SETTINGS[] = L"settings.xml";

// Defaults of the run-time settings; CRuntimeConfig lets the environment override them.
static const wchar_t UPDATE_VESION_XML[] = VASKOR_WIDEN(VASKOR_DEFAULT_UPDATE_URL);
static const wchar_t DEFAULT_PROBE_HOST[] = VASKOR_WIDEN(VASKOR_DEFAULT_PROBE_HOST);
static const unsigned short DEFAULT_IPC_PORT = VASKOR_DEFAULT_IPC_PORT;
static const wchar_t DEFAULT_CA_FILE[] = VASKOR_WIDEN(VASKOR_DEFAULT_CA_FILE);
