/*
 * Defines the texts shared by tests. The log texts use \r\n between entries, and each one begins
 * with that separator.
 */
#include "Expected.h"

const char Expected::UPDATE_PATH[] = "/Vaskor2.0/configupdate/Mac/CheckUpdate.xml";
const char Expected::ACTION[] = "Action: CheckVersion ###";
const char Expected::LOG_DOWNLOADED[] =
    "\r\nnow downloading CheckUpdate.xml!\r\ndownload CheckUpdate.xml successed!\r\nStart "
    "parsing CheckUpdate.xml\r\nCheckUpdate.xml succesfully parsed\r\nanaly CheckUpdate.xml "
    "successed!";
const char Expected::LOG_DOWNLOAD_FAILED[] =
    "\r\nnow downloading CheckUpdate.xml!\r\ndownload CheckUpdate.xml failed!";
