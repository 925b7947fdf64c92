/*
 * Starts the updater as a wxWidgets application built around CUpdaterApp.
 */
#include "CUpdaterApp.h"

wxIMPLEMENT_APP(CUpdaterApp);
